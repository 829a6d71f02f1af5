# Read by cpack once for each generator, after CPackConfig.cmake: what
# differs between the generators of one package build.

# Every timestamp in the packages is the release's: CPack's Debian
# generator, dpkg-deb and the pre-build script read it.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SAMPLE_TOOLS_SOURCE_DATE_EPOCH}")

if(CPACK_GENERATOR STREQUAL "DEB")
  # dpkg-shlibdeps looks for the libraries of the packages' architecture,
  # not the machine's.
  set(ENV{DEB_HOST_ARCH} "${CPACK_SAMPLE_TOOLS_DEB_ARCH}")
  # The generator strips the files itself and keeps the debug information
  # for the -dbgsym packages; a copy stripped before would leave none.
  set(CPACK_STRIP_FILES OFF)
endif()
