# Run by cpack after each generator, before the files are copied to the
# package directory.

# Sets every mode below DIR as the pre-build script does, whatever the
# builder's umask: 0755 for directories and programs, 0644 for the rest
# (CPack makes the -dbgsym packages' directories after that script ran).
function(sample_tools_normalise_modes dir)
  foreach(find_arguments IN ITEMS "-type;d;-exec;chmod;0755" "-type;f;-perm;-u+x;-exec;chmod;0755"
                                  "-type;f;!;-perm;-u+x;-exec;chmod;0644")
    execute_process(COMMAND find "${dir}" ${find_arguments} {} + COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()

# Each zip is written again with nothing of who built it, or where.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.zip$")
    continue()
  endif()
  find_program(python3 python3 REQUIRED)
  execute_process(COMMAND "${python3}" "${CMAKE_CURRENT_LIST_DIR}/sample_tools_zip_normalise.py" "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The .tar.gz is packed again by GNU tar, in name order, owned by root and
# dated SOURCE_DATE_EPOCH whoever builds it, and gzip -n (no name, no time).
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(work "${file}.d")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND tar -xpzf "${file}" -C "${work}" COMMAND_ERROR_IS_FATAL ANY)
  sample_tools_normalise_modes("${work}")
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
  sample_tools_normalise_modes("${work}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${work}" "${file}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()
