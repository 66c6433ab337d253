# Warnings stay at zero. Applied to every target of the project through
# veltra_target_defaults(), so third-party code is not affected.
# -Wshadow=local is GCC's; clang (used for the fuzz harnesses) has no such
# form and would warn about the option itself.
function(veltra_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wno-unused-parameter>)
endfunction()
