# veltra_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT VAR=value ...]
#                 [PLUGINS plugin ...])
#
# PLUGINS: plug-in libraries that the test loads as the front end does
# (dlopen): they are built first, and VELTRA_PLUGIN_DIR names their folder.
#
# One GoogleTest executable, registered case by case with ctest. Under the
# ThreadSanitizer build only executables labelled "thread" are built: the
# rest of the suite runs under the default and asan presets.
find_package(GTest REQUIRED)
include(GoogleTest)

function(_veltra_test_plugins name)
  if(ARGN)
    list(GET ARGN 0 first)
    target_compile_definitions(${name} PRIVATE VELTRA_PLUGIN_DIR="$<TARGET_FILE_DIR:${first}>")
    add_dependencies(${name} ${ARGN})
  endif()
endfunction()

function(veltra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;PLUGINS" ${ARGN})
  if(VELTRA_TSAN AND NOT "thread" IN_LIST ARG_LABELS)
    # The target exists (so an area's own target_* calls still work) but is
    # neither built nor registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    _veltra_test_plugins(${name} ${ARG_PLUGINS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  veltra_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  _veltra_test_plugins(${name} ${ARG_PLUGINS})
  # An empty LABELS value would drop out of the flattened property list and
  # pair every later name with the wrong value.
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()
