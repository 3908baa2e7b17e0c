# The CUDA back-end is built where a CUDA compiler is found (EMULSA_HAS_CUDA);
# without one everything else builds and the plug-in refuses CUDA renders.
#
# CUDA 13 no longer targets compute capability 5.2. The device code is built
# for the oldest architecture the installed toolkit supports, as native code
# and as PTX, so that every newer device runs it (the driver compiles the PTX
# at load time). The CUDA runtime is linked statically: the bundle needs no
# toolkit at run time, and libcuda, which the static runtime opens with
# dlopen when the first CUDA call is made, is no load-time dependency.
set(EMULSA_HAS_CUDA OFF)
if(EMULSA_CUDA)
  include(CheckLanguage)
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
      execute_process(COMMAND ${CMAKE_CUDA_COMPILER} --list-gpu-arch OUTPUT_VARIABLE archs RESULT_VARIABLE rc)
      string(REGEX MATCHALL "compute_[0-9]+" archs "${archs}")
      set(oldest "")
      foreach(arch ${archs})
        string(REPLACE "compute_" "" number ${arch})
        if(oldest STREQUAL "" OR number LESS oldest)
          set(oldest ${number})
        endif()
      endforeach()
      if(NOT rc EQUAL 0 OR oldest STREQUAL "")
        message(FATAL_ERROR "${CMAKE_CUDA_COMPILER} --list-gpu-arch listed no architecture")
      endif()
      set(CMAKE_CUDA_ARCHITECTURES ${oldest}-real ${oldest}-virtual)
    endif()
    set(CMAKE_CUDA_RUNTIME_LIBRARY Static)
    set(CMAKE_CUDA_VISIBILITY_PRESET hidden)
    enable_language(CUDA)
    # The kernels are C as much as C++; C++17 is what this CMake knows for nvcc.
    set(CMAKE_CUDA_STANDARD 17)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    find_package(CUDAToolkit REQUIRED)
    set(EMULSA_HAS_CUDA ON)
    message(STATUS "CUDA back-end: ${CMAKE_CUDA_COMPILER} ${CMAKE_CUDA_COMPILER_VERSION}, architectures ${CMAKE_CUDA_ARCHITECTURES}")
  else()
    message(STATUS "CUDA back-end: no CUDA compiler found, not built")
  endif()
endif()

# Warnings are errors in device code too. Kernels follow the arithmetic they
# spell out: only explicit fused multiply-adds are fused.
add_library(emulsa_cuda_warnings INTERFACE)
target_compile_options(emulsa_cuda_warnings INTERFACE
  "$<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings;--fmad=false;-Xcompiler=-Wall,-Wextra,-Werror>")
