# Fails when the plug-in needs a CUDA or NVIDIA library at load time, and,
# where the CUDA back-end is built, when the static CUDA runtime is missing
# from it: the bundle must load on machines without any NVIDIA driver.
execute_process(COMMAND readelf -d ${PLUGIN} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
foreach(entry ${needed})
  string(TOLOWER "${entry}" lower)
  if(lower MATCHES "cuda|nvidia|nvrtc|cudart|nvjitlink")
    message(FATAL_ERROR "load-time dependency on a CUDA or NVIDIA library: ${entry}")
  endif()
endforeach()
message(STATUS "load-time dependencies: ${needed}")

if(EXPECT_CUDA)
  execute_process(COMMAND nm ${PLUGIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT symbols MATCHES "cudaMallocAsync" OR NOT symbols MATCHES "__cudaRegisterFatBinary")
    message(FATAL_ERROR "the CUDA runtime or the device code is not linked into ${PLUGIN}")
  endif()
endif()
