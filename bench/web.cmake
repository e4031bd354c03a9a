# GET "/api/library" (10,000 videos) and GET "/api/progress" (20 jobs) under wrk, against
# the web server and, in the same run, nginx serving the same bytes as static files.
add_executable(web_bench ${PROJECT_SOURCE_DIR}/bench/web_bench.cpp)
target_link_libraries(web_bench PRIVATE qf_web PkgConfig::FMT)
