add_executable(scan_bench ${PROJECT_SOURCE_DIR}/bench/scan_bench.cpp)
target_link_libraries(scan_bench PRIVATE qf_library PkgConfig::FMT)
