# veltra_add_test(name SOURCES ... [LIBS ...] [LABELS label] [ENVIRONMENT VAR=value]
#                 [PLUGINS plugin ...] [PREFIX prefix])
#
# LABELS and ENVIRONMENT take one value each: the registered suites get
# their properties as one flat list, in which a value of several items
# would pair the later names with the wrong values.
#
# PREFIX: put before the name of each suite in ctest (for a second program
# made of the same test sources).
#
# PLUGINS: plug-in libraries that the test loads as the front end does
# (dlopen): they are built first, and VELTRA_PLUGIN_DIR names their folder.
#
# One GoogleTest executable, registered suite by suite with ctest. Under the
# ThreadSanitizer build only executables labelled "thread" are built: the
# rest of the suite runs under the default and asan presets.
#
# SOURCES may also be $<TARGET_OBJECTS:...> of sources compiled elsewhere
# (veltra_add_backend_test); compile options given to `name` afterwards do
# not reach those.
find_package(GTest REQUIRED)

# Each suite runs as one ctest test (cmake/VeltraTestSuites.cmake), whose
# time limit covers all of its cases on a busy machine under ThreadSanitizer
# (the streaming suites took up to 9 minutes there with every core held).
set(VELTRA_SUITE_TIMEOUT 1800)
set(VELTRA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VeltraTestSuites.cmake")

# What every test source is compiled with: the project's warnings, and line
# tables as its only debug information (-g1). A failure's stack trace and the
# sanitizers' reports name file and line with them; the full debug
# information of the GoogleTest macros' expansions nearly doubled the time to
# compile a test.
function(_veltra_test_compile_defaults name)
  veltra_target_defaults(${name})
  target_compile_options(${name} PRIVATE -g1)
endfunction()

function(_veltra_test_plugins name)
  if(ARGN)
    list(GET ARGN 0 first)
    target_compile_definitions(${name} PRIVATE VELTRA_PLUGIN_DIR="$<TARGET_FILE_DIR:${first}>")
    add_dependencies(${name} ${ARGN})
  endif()
endfunction()

function(veltra_add_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS;LABELS;ENVIRONMENT;PLUGINS" ${ARGN})
  if(VELTRA_TSAN AND NOT "thread" IN_LIST ARG_LABELS)
    # The target exists (so an area's own target_* calls still work) but is
    # neither built nor registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    _veltra_test_plugins(${name} ${ARG_PLUGINS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  _veltra_test_compile_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  _veltra_test_plugins(${name} ${ARG_PLUGINS})
  # An empty value would drop out of that flat list just the same, so only
  # the values given go in.
  set(properties TIMEOUT ${VELTRA_SUITE_TIMEOUT})
  foreach(property IN ITEMS LABELS ENVIRONMENT)
    list(LENGTH ARG_${property} count)
    if(count GREATER 1)
      message(FATAL_ERROR "veltra_add_test(${name}): ${property} takes one value")
    elseif(count EQUAL 1)
      list(APPEND properties ${property} "${ARG_${property}}")
    endif()
  endforeach()
  # ctest reads this file with the tree and registers the program's suites
  # (cmake/VeltraTestSuites.cmake).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VELTRA_SUITES_INCLUDE [==[${include_file}]==])
set(VELTRA_SUITES_EXE [==[$<TARGET_FILE:${name}>]==])
set(VELTRA_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(VELTRA_SUITES_PREFIX [==[${ARG_PREFIX}]==])
set(VELTRA_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VELTRA_SUITES_PROPS [==[${properties}]==])
include([==[${VELTRA_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# veltra_add_backend_test(name SOURCES ... [LIBS ...] [LABELS label])
#
# Tests written against the test pod bus (tests/common/test_pod_bus.h), built
# twice: `name` on the simulated bus and, where umockdev can run it,
# `name_libusb` through the libusb backend and libusb with the pods behind
# umockdev's emulated kernel (its cases appear in ctest as "libusb.<case>").
# The second is not made under the sanitizer presets; see
# tests/common/CMakeLists.txt for why. The sources do not depend on the
# backend: with both programs they are compiled once (`name`_objects) and
# linked twice.
function(veltra_add_backend_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARGET veltra_test_pod_bus_umockdev)
    veltra_add_test(${name}
      SOURCES ${ARG_SOURCES}
      LIBS ${ARG_LIBS} veltra_test_pod_bus_sim
      LABELS ${ARG_LABELS})
    return()
  endif()
  add_library(${name}_objects OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
  _veltra_test_compile_defaults(${name}_objects)
  target_link_libraries(${name}_objects PRIVATE ${ARG_LIBS} veltra_test_pod_bus_sim GTest::gtest)
  veltra_add_test(${name}
    SOURCES $<TARGET_OBJECTS:${name}_objects>
    LIBS ${ARG_LIBS} veltra_test_pod_bus_sim
    LABELS ${ARG_LABELS})
  veltra_add_test(${name}_libusb
    SOURCES $<TARGET_OBJECTS:${name}_objects>
    LIBS ${ARG_LIBS} veltra_test_pod_bus_umockdev
    LABELS ${ARG_LABELS}
    ENVIRONMENT LD_PRELOAD=libumockdev-preload.so.0
    PREFIX libusb.)
endfunction()
