# GET "/api/library" and GET "/api/progress" (20 jobs) under wrk, against the web server and, in
# the same run, nginx serving the same bytes as static files.
add_executable(web_bench ${PROJECT_SOURCE_DIR}/bench/web_bench.cpp ${PROJECT_SOURCE_DIR}/bench/web_library.cpp)
target_link_libraries(web_bench PRIVATE qf_web PkgConfig::FMT)
target_include_directories(web_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# Resident memory over plain rescans and 100 rounds of rescan, GET, toggle, GET, and the
# rescan's answer time against the start-up scan's.
add_executable(rescan_memory_bench ${PROJECT_SOURCE_DIR}/bench/rescan_memory_bench.cpp
                                   ${PROJECT_SOURCE_DIR}/bench/web_library.cpp)
target_link_libraries(rescan_memory_bench PRIVATE qf_web PkgConfig::FMT)
