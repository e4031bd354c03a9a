# The window-close helper speaks Xlib itself; only the end-to-end binary needs it.
if(TARGET app_tests_e2e)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_sources(app_tests_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/support/x11/close_window.cpp)
  target_link_libraries(app_tests_e2e PRIVATE PkgConfig::X11)
endif()
