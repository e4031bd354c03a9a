# Writing the JSON documents of "/api/library" and "/api/progress" in memory, against the floor
# of copying the same bytes once.
add_executable(views_bench ${PROJECT_SOURCE_DIR}/bench/views_bench.cpp)
target_link_libraries(views_bench PRIVATE qf_web PkgConfig::FMT)
target_include_directories(views_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
