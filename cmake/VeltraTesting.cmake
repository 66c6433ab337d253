# veltra_add_test(name SOURCES ... [LIBS ...] [LABELS label] [ENVIRONMENT VAR=value]
#                 [PLUGINS plugin ...])
#
# LABELS and ENVIRONMENT take one value each: the discovered test cases get
# their properties as one flat list, in which a value of several items
# would pair the later names with the wrong values.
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
  # An empty value would drop out of that flat list just the same, so only
  # the values given go in.
  set(properties TIMEOUT 300)
  foreach(property IN ITEMS LABELS ENVIRONMENT)
    list(LENGTH ARG_${property} count)
    if(count GREATER 1)
      message(FATAL_ERROR "veltra_add_test(${name}): ${property} takes one value")
    elseif(count EQUAL 1)
      list(APPEND properties ${property} "${ARG_${property}}")
    endif()
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${properties})
endfunction()
