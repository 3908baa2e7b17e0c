# Finds OpenImageIO once for the whole project. Debian's packaged config lists
# an OpenCV include folder that need not exist; the targets are cleaned of it
# and made global so that every folder links the cleaned ones.
find_package(OpenImageIO CONFIG REQUIRED)
get_directory_property(oiio_imported IMPORTED_TARGETS)
list(FILTER oiio_imported INCLUDE REGEX "^OpenImageIO::")
foreach(oiio_target ${oiio_imported})
  get_target_property(oiio_dirs ${oiio_target} INTERFACE_INCLUDE_DIRECTORIES)
  if(oiio_dirs)
    list(FILTER oiio_dirs EXCLUDE REGEX "opencv")
    set_target_properties(${oiio_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${oiio_dirs}")
  endif()
  get_target_property(oiio_global ${oiio_target} IMPORTED_GLOBAL)
  if(NOT oiio_global)
    set_target_properties(${oiio_target} PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
endforeach()
