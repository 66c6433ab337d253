# veltra_add_bench(name SOURCES ... [LIBS ...])
#
# One Google Benchmark program. Benchmarks report speed as ratios through
# state.counters (columns per second, times real time, ...); they are run by
# hand or by CI's bench step, never as part of the test suite.
find_package(benchmark REQUIRED)

function(veltra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  veltra_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
