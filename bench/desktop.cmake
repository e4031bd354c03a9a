add_executable(desktop_bench ${PROJECT_SOURCE_DIR}/bench/desktop_bench.cpp ${PROJECT_SOURCE_DIR}/bench/gl_frame_bench.cpp)
target_link_libraries(desktop_bench PRIVATE qf_bench_window)
add_executable(thumbnail_memory_bench ${PROJECT_SOURCE_DIR}/bench/thumbnail_memory_bench.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/support/screenshot.cpp)
target_link_libraries(thumbnail_memory_bench PRIVATE qf_bench_window)
target_compile_definitions(thumbnail_memory_bench PRIVATE QUILLFERN_BINARY="${PROJECT_BINARY_DIR}/quillfern"
                           QUILLFERN_BENCH_DIR="${PROJECT_BINARY_DIR}/bench")
add_dependencies(thumbnail_memory_bench quillfern)
