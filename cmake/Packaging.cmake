# Binary packages of the installed files: a Debian package and a .tar.gz to
# unpack at /, both with the bundle and its colour config in /usr/OFX/Plugins
# and the programs in /usr/bin. Built by `cmake --build build --target package`
# into the build folder.
set(CPACK_PACKAGE_NAME "emulsa")
set(CPACK_PACKAGE_VENDOR "ORVA OpenFX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Film-look OpenFX plug-in with a command-line OpenFX host")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ORVA Emulsa gives digital footage the look of motion-picture film: detail,"
  "halation, grain, gate weave and print looks. The package holds the OpenFX"
  "bundle in /usr/OFX/Plugins with its OpenColorIO config, the command-line"
  "OpenFX host emulsa, and emulsa-sbatch, which renders sequences on a Slurm"
  "cluster.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
# The archive unpacks at / (tar -xzf ... -C /) like the Debian package.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(EMULSA_PACKAGE_MAINTAINER "Emulsa maintainers <maintainers@emulsa.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${EMULSA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries the programs and the plug-in link are found by dpkg-shlibdeps
# (Debian package dpkg-dev), which CPack runs on the files the `file`
# program (Debian package file) says are executables; python3 runs
# emulsa-sbatch. OpenCL is loaded at run time, so its loader is only
# recommended. Without both programs only the archive is made: a Debian
# package without its library dependencies would install where it cannot run.
find_program(EMULSA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(EMULSA_FILE_PROGRAM file)
if(EMULSA_DPKG_SHLIBDEPS AND EMULSA_FILE_PROGRAM)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_GENERATOR "TGZ")
  message(STATUS "dpkg-shlibdeps or file not found (Debian packages dpkg-dev, file): no Debian package")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ocl-icd-libopencl1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pocl-opencl-icd, slurm-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
