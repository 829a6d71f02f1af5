# Run by cpack for each generator once the components are installed into its
# staging directory, before they are packed.

# The package directory holds this build's artefacts only: none of another
# version stays to be matched by a wildcard, and this generator's own kind
# is made anew. Another generator's artefacts of this version stay: cpack
# runs its generators one after the other (DEB, then TGZ).
set(own_DEB "\\.d?deb$")
set(own_TGZ "\\.tar\\.gz$")
set(own_ZIP "\\.zip$")
string(REPLACE "." "\\." version "${CPACK_PACKAGE_VERSION}")
file(GLOB artefacts LIST_DIRECTORIES false "${CPACK_PACKAGE_DIRECTORY}/*.deb"
     "${CPACK_PACKAGE_DIRECTORY}/*.ddeb" "${CPACK_PACKAGE_DIRECTORY}/*.tar.gz"
     "${CPACK_PACKAGE_DIRECTORY}/*.zip")
foreach(artefact IN LISTS artefacts)
  get_filename_component(name "${artefact}" NAME)
  if(name MATCHES "${own_${CPACK_GENERATOR}}" OR NOT name MATCHES "[_-]${version}[_-]")
    file(REMOVE "${artefact}")
  endif()
endforeach()

# Each staged file and directory gets the release's time and its mode
# whatever the builder's umask (directories the install makes take it: with
# umask 077 they were 0700 in the packages): 0755 for directories and
# programs, 0644 for the rest. The archive generators record what they find.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
foreach(find_arguments IN ITEMS "-type;d;-exec;chmod;0755" "-type;f;-perm;-u+x;-exec;chmod;0755"
                                "-type;f;!;-perm;-u+x;-exec;chmod;0644")
  execute_process(COMMAND find "${staged}" ${find_arguments} {} + COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND find "${staged}" -exec touch -h -d "@${CPACK_SAMPLE_TOOLS_SOURCE_DATE_EPOCH}"
                        {} + COMMAND_ERROR_IS_FATAL ANY)

# In the Debian packages, as Debian's own tools leave them: no compiler
# version notes (.comment) in the programs and libraries, and no debug
# information in the static library, whose objects no -dbgsym package
# holds. The generator then moves the programs' and the shared library's
# debug information into the -dbgsym packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46")
      execute_process(COMMAND objcopy --remove-section=.comment "${file}" COMMAND_ERROR_IS_FATAL ANY)
    elseif(magic STREQUAL "213c617263683e0a") # "!<arch>\n"
      execute_process(COMMAND strip --strip-debug --remove-section=.comment
                              --enable-deterministic-archives "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endif()
