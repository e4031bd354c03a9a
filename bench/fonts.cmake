add_executable(fonts_bench ${PROJECT_SOURCE_DIR}/bench/fonts_bench.cpp)
target_link_libraries(fonts_bench PRIVATE qf_bench_window PkgConfig::ICU)
