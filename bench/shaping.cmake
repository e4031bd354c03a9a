add_executable(shaping_bench ${PROJECT_SOURCE_DIR}/bench/shaping_bench.cpp)
target_link_libraries(shaping_bench PRIVATE qf_bench_window)
