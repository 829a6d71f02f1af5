# Puts the sample text at the utility's built-in path, relative to WORKDIR.
set(target "${WORKDIR}/D:/jeux/Kelvarn/omby/knowledge/ZEM training sample - Iliad.txt")
get_filename_component(dir "${target}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${SOURCE}" "${target}" ONLY_IF_DIFFERENT)
