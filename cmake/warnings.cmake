# One warning policy for every target of the project.
function(wav_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wcast-qual -Wformat=2 -Wundef)
  if(WAV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
