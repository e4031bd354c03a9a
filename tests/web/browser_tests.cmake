# Runs the browser tests under WEB_TESTS with node's test runner; fails, naming what is
# missing, when node, chromium or playwright-core is not there.
find_program(NODE node)
find_program(CHROMIUM NAMES chromium chromium-browser)
set(missing "")
if(NOT NODE)
  list(APPEND missing "node (Debian package nodejs)")
endif()
if(NOT CHROMIUM)
  list(APPEND missing "chromium")
endif()
if(NOT EXISTS ${WEB_TESTS}/node_modules/playwright-core/package.json)
  list(APPEND missing "${WEB_TESTS}/node_modules/playwright-core (npm ci there)")
endif()
if(missing)
  string(JOIN ", " missing_text ${missing})
  message(FATAL_ERROR "the browser tests cannot run, missing: ${missing_text}; scripts/setup installs them")
endif()
execute_process(COMMAND ${NODE} --test ${WEB_TESTS}/browser/
                WORKING_DIRECTORY ${WEB_TESTS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "browser tests failed (${result})")
endif()
