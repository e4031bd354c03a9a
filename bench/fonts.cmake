add_executable(fonts_bench ${PROJECT_SOURCE_DIR}/bench/fonts_bench.cpp ${PROJECT_SOURCE_DIR}/bench/bench_frame.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/support/test_images.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/support/harness.cpp)
target_include_directories(fonts_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/app
                           ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(fonts_bench PRIVATE qf_app PkgConfig::STB PkgConfig::FMT PkgConfig::ICU)
