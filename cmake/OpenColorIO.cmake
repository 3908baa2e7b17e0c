# Finds OpenColorIO through pkg-config: Debian's packaged CMake config sits
# outside CMake's search path and computes a wrong prefix from there.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EMULSA_OCIO REQUIRED IMPORTED_TARGET GLOBAL OpenColorIO)
add_library(OpenColorIO::OpenColorIO ALIAS PkgConfig::EMULSA_OCIO)
