# The built-in page in Debian's chromium, driven by playwright-core (tests/web/package.json;
# scripts/setup installs it with npm ci), against the real binary.
find_program(QUILLFERN_NODE node)
if(QUILLFERN_NODE AND NOT QUILLFERN_SANITIZE)
  add_test(NAME web_page_browser
           COMMAND ${QUILLFERN_NODE} --test ${PROJECT_SOURCE_DIR}/tests/web/browser/
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/web)
  set_tests_properties(web_page_browser PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "QUILLFERN_BINARY=${PROJECT_BINARY_DIR}/quillfern;QUILLFERN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endif()
