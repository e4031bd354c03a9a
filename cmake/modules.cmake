# quillfern_module(NAME dir [LAYERS sub ...] DEPS ...): a static library of every .cpp in src/<dir>
# and in the named sub-folders of it.
function(quillfern_module name dir)
  cmake_parse_arguments(M "" "" "LAYERS;DEPS" ${ARGN})
  set(patterns ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  foreach(layer IN LISTS M_LAYERS)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/src/${dir}/${layer}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/src/\\./main\\.cpp$|/src/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

function(quillfern_test_binary name label)
  cmake_parse_arguments(T "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUILLFERN_BINARY="${PROJECT_BINARY_DIR}/quillfern"
    QUILLFERN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLFERN_BUILD_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${name} quillfern)
  gtest_discover_tests(${name} PROPERTIES LABELS "${label}" DISCOVERY_TIMEOUT 60)
endfunction()

# quillfern_tests(NAME dir [LAYERS sub ...] DEPS ...): a gtest binary of tests/<dir>/*_test.cpp and
# tests/<dir>/<sub>/*_test.cpp (label "unit": in-process, also run under the sanitizers) and one
# of tests/<dir>/e2e/*_test.cpp (label "e2e": drives the real binary or outside programs).
# tests/<dir>/extra.cmake may add more.
function(quillfern_tests name dir)
  cmake_parse_arguments(T "" "" "LAYERS;DEPS" ${ARGN})
  set(unit_patterns ${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  foreach(layer IN LISTS T_LAYERS)
    list(APPEND unit_patterns ${PROJECT_SOURCE_DIR}/tests/${dir}/${layer}/*_test.cpp)
  endforeach()
  file(GLOB unit_sources CONFIGURE_DEPENDS ${unit_patterns})
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/e2e/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/support/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  if(unit_sources)
    quillfern_test_binary(${name} unit DEPS ${T_DEPS} SOURCES ${unit_sources} ${support_sources})
  endif()
  if(e2e_sources AND NOT QUILLFERN_SANITIZE)
    quillfern_test_binary(${name}_e2e e2e DEPS ${T_DEPS} SOURCES ${e2e_sources} ${support_sources})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/${dir}/extra.cmake)
    include(${PROJECT_SOURCE_DIR}/tests/${dir}/extra.cmake)
  endif()
endfunction()
