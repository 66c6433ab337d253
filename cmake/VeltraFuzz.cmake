# veltra_add_fuzzer(name SOURCES ... [LIBS ...])
#
# A libFuzzer harness for a parser of user files: its sources define
# LLVMFuzzerTestOneInput. Seeds live in tests/fuzz/corpus/<name>/; inputs that
# once made it fail are kept, named after the fault, in
# tests/fuzz/crashes/<name>/.
#
# - Always: fuzz_<name>_replay, a GoogleTest that runs every seed and every
#   kept crash through the harness, so the default and asan presets replay
#   them on each run.
# - With clang: fuzz_<name>, the libFuzzer program
#   (-fsanitize=fuzzer,address,undefined). It is not part of "all"; the target
#   "fuzzers" builds every one of them (scripts/fuzz, preset "fuzz").
set(VELTRA_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

function(veltra_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})

  veltra_add_test(fuzz_${name}_replay
    SOURCES ${ARG_SOURCES} ${VELTRA_FUZZ_DIR}/replay_test.cpp
    LIBS ${ARG_LIBS})
  if(TARGET fuzz_${name}_replay)
    target_compile_definitions(fuzz_${name}_replay PRIVATE
      VELTRA_FUZZ_SUITE=${name}_replay
      VELTRA_FUZZ_CORPUS="${VELTRA_FUZZ_DIR}/corpus/${name}"
      VELTRA_FUZZ_CRASHES="${VELTRA_FUZZ_DIR}/crashes/${name}")
  endif()

  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    veltra_target_defaults(fuzz_${name})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    add_dependencies(fuzzers fuzz_${name})
  endif()
endfunction()
