add_executable(desktop_bench ${PROJECT_SOURCE_DIR}/bench/desktop_bench.cpp)
target_link_libraries(desktop_bench PRIVATE qf_bench_window)
