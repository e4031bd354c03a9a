# The built-in page in Debian's chromium, driven by playwright-core (tests/web/package.json;
# scripts/setup installs it with npm ci), against the real binary. Under the sanitizers only
# the in-process tests run, so the browser tests belong to the plain build alone. Their tools
# are looked up when the test runs: a missing one fails the test rather than dropping it.
if(NOT QUILLFERN_SANITIZE)
  add_test(NAME web_page_browser
           COMMAND ${CMAKE_COMMAND} -DWEB_TESTS=${PROJECT_SOURCE_DIR}/tests/web
                   -P ${PROJECT_SOURCE_DIR}/tests/web/browser_tests.cmake)
  set_tests_properties(web_page_browser PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "QUILLFERN_BINARY=${PROJECT_BINARY_DIR}/quillfern;QUILLFERN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endif()
