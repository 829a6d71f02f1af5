# Run by cpack after each generator of the Linux package build, before the
# files are copied to the package directory.
#
# The .tar.gz is packed again by GNU tar, in name order, owned by root and
# dated SOURCE_DATE_EPOCH whoever builds it, and gzip -n (no name, no time).
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(work "${file}.d")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND tar -xzf "${file}" -C "${work}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND sh -c "tar --sort=name --owner=0 --group=0 --numeric-owner \
                                 --mtime=@$SOURCE_DATE_EPOCH --format=gnu -cf - -- * | gzip -9n"
                  WORKING_DIRECTORY "${work}" OUTPUT_FILE "${file}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()

# Each Debian package gets its Multi-Arch field, which CPack cannot write,
# and the -dbgsym packages (CPack's .ddeb files) are mended. Each package is
# unpacked with its control files and built again by dpkg-deb, which orders
# the members by name, makes root their owner and clamps every time to
# SOURCE_DATE_EPOCH.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.d?deb$")
    continue()
  endif()
  set(work "${file}.d")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND dpkg-deb -R "${file}" "${work}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${work}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Package: ([^\n]+)")
    message(FATAL_ERROR "${file}: no Package field")
  endif()
  set(package "${CMAKE_MATCH_2}")
  # A -dbgsym package is Multi-Arch: same when its package is, as Debian's
  # tools make it.
  string(REGEX REPLACE "-dbgsym$" "" parent "${package}")
  set(multi_arch "${CPACK_SAMPLE_TOOLS_MULTI_ARCH_${parent}}")
  if(NOT parent STREQUAL package AND NOT multi_arch STREQUAL "same")
    set(multi_arch "")
  endif()
  if(multi_arch)
    string(REGEX REPLACE "((^|\n)Architecture: [^\n]+\n)" "\\1Multi-Arch: ${multi_arch}\n" control
                         "${control}")
  endif()
  file(WRITE "${work}/DEBIAN/control" "${control}")
  # A -dbgsym package's documentation is its package's, as Debian's tools
  # link it.
  if(NOT parent STREQUAL package)
    file(MAKE_DIRECTORY "${work}/usr/share/doc")
    file(CREATE_LINK "${parent}" "${work}/usr/share/doc/${package}" SYMBOLIC)
  endif()
  # The checksums again, of the paths as installed (CPack's for a -dbgsym
  # package name its own staging directory).
  execute_process(COMMAND sh -c "find . -type f ! -path './DEBIAN/*' -printf '%P\\0' |
                                 LC_ALL=C sort -z | xargs -0r md5sum"
                  WORKING_DIRECTORY "${work}" OUTPUT_FILE "${work}/DEBIAN/md5sums"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${work}" "${file}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()
