# veltra_add_plugin(NAME <library> BUS_ID <n> SOURCES <bus sources>...)
#
# Builds one live-extractor plug-in from the skeleton in DataExtractor/common
# and the bus part given in SOURCES:
# - <library>: the shared library (lib<library>.so) that the front end loads,
#   installed with its public header (Veltra<Bus>.h).
#   Hidden visibility: only what the headers mark VELTRA_PLUGIN_API is
#   exported, so two loaded plug-ins never share skeleton state through
#   symbol interposition.
# - <library>_static: the same objects as a static library for the unit
#   tests, linked against the static driver so that a test drives the
#   simulated pod and reaches the internal headers.
# Each plug-in compiles its own copy of the skeleton, with VELTRA_BUS_ID set
# to its BusId (the one value that the skeleton takes from the bus).
set(VELTRA_EXTRACTOR_COMMON_DIR ${CMAKE_SOURCE_DIR}/DataExtractor/common)
file(GLOB VELTRA_EXTRACTOR_COMMON_SOURCES CONFIGURE_DEPENDS ${VELTRA_EXTRACTOR_COMMON_DIR}/*.cpp)

function(veltra_add_plugin)
  cmake_parse_arguments(ARG "" "NAME;BUS_ID" "SOURCES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_BUS_ID OR NOT ARG_SOURCES)
    message(FATAL_ERROR "veltra_add_plugin: NAME, BUS_ID and SOURCES are required")
  endif()

  set(objects ${ARG_NAME}_objects)
  add_library(${objects} OBJECT ${VELTRA_EXTRACTOR_COMMON_SOURCES} ${ARG_SOURCES})
  veltra_target_defaults(${objects})
  target_compile_definitions(${objects} PUBLIC VELTRA_BUS_ID=${ARG_BUS_ID})
  target_compile_options(${objects} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${VELTRA_EXTRACTOR_COMMON_DIR})
  # Driver headers only; which driver library is linked depends on the form.
  target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR}/driver/include)
  # The bus rules and the RateCode table shared with the driver (protocols/).
  target_link_libraries(${objects} PUBLIC veltra_platform veltra_protocols)

  add_library(${ARG_NAME} SHARED $<TARGET_OBJECTS:${objects}>)
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${VELTRA_EXTRACTOR_COMMON_DIR})
  target_link_libraries(${ARG_NAME} PRIVATE veltra veltra_platform)
  target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)

  # Installed in the plug-in folder, which finds the driver in the library
  # folder above it; the plug-in's public header goes with the driver's.
  set_target_properties(${ARG_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/${VELTRA_LIBDIR_FROM_PLUGINDIR}")
  install(TARGETS ${ARG_NAME} LIBRARY DESTINATION ${VELTRA_INSTALL_PLUGINDIR})
  file(GLOB public_headers ${CMAKE_CURRENT_SOURCE_DIR}/Veltra*.h)
  install(FILES ${public_headers} DESTINATION ${VELTRA_INSTALL_INCLUDEDIR})

  add_library(${ARG_NAME}_static STATIC $<TARGET_OBJECTS:${objects}>)
  target_compile_definitions(${ARG_NAME}_static PUBLIC VELTRA_BUS_ID=${ARG_BUS_ID})
  target_include_directories(${ARG_NAME}_static PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${VELTRA_EXTRACTOR_COMMON_DIR})
  target_link_libraries(${ARG_NAME}_static PUBLIC veltra_static veltra_platform)
endfunction()
