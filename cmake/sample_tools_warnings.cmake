# Warnings are applied per target, PRIVATE, so they never leak into a
# consumer's build; -Werror only when SAMPLE_TOOLS_WERROR is on (the CI preset).
function(sample_tools_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${SAMPLE_TOOLS_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                             $<$<BOOL:${SAMPLE_TOOLS_WERROR}>:-Werror>)
  endif()
endfunction()
