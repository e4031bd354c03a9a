pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
add_executable(desktop_bench ${PROJECT_SOURCE_DIR}/bench/desktop_bench.cpp ${PROJECT_SOURCE_DIR}/bench/bench_frame.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/support/test_images.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/support/harness.cpp
               ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
target_include_directories(desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/app
                           ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(desktop_bench PRIVATE qf_app PkgConfig::STB PkgConfig::FMT)
