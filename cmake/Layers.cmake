# Each top-level folder of the plug-in is one library, and its headers are
# included from the source root ("model/LogEncoding.h"). A library's include
# path holds, for its own folder and for each library it links, a folder with
# one link named after that folder: a library sees the folders below it and
# nothing else, so an include against the layer order does not compile.
#
#   support -> kernel -> model -> device -> stages -> plugin
#
# (the command-line host sees support and device only).
function(emulsa_layer_includes target folder)
  set(dir ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
