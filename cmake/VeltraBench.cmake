# veltra_add_bench(name SOURCES ... [LIBS ...])
#
# One Google Benchmark program in bin/. Benchmarks are run by hand (they are
# not part of ctest): speed is measured here, never in a timed test. Their own
# sources carry line tables only (-g1), as the tests' do: what they measure is
# the libraries' code, built as the preset says.
find_package(benchmark REQUIRED)

function(veltra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  veltra_target_defaults(${name})
  target_compile_options(${name} PRIVATE -g1)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
