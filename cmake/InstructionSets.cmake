# Vector code above the x86-64 baseline is compiled file by file, with the
# flags of the instruction set its file name ends in, and run only at a width
# the processor has (simd::WidestLanes):
#
#   <Name>AVX2.cpp     -mavx2
#   <Name>AVXVNNI.cpp  -mavx2 -mavxvnni
#   <Name>AVX512VBMI.cpp  -mavx2 -mavx512f -mavx512bw -mavx512vbmi
#
# Everything else, the SSE2 files (<Name>SSE2.cpp) among them, keeps the
# baseline. The flags are appended, so a file keeps options of its own.
#
#   ovra_instruction_set_flags(<target>)
function(ovra_instruction_set_flags target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "AVX512VBMI\\.cpp$")
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                   -mavx2 -mavx512f -mavx512bw -mavx512vbmi)
    elseif(source MATCHES "AVXVNNI\\.cpp$")
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mavxvnni)
    elseif(source MATCHES "AVX2\\.cpp$")
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -mavx2)
    endif()
  endforeach()
endfunction()
