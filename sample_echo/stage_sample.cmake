# Puts the sample text SOURCE at the utility's built-in path SAMPLE_PATH,
# relative to WORKDIR.
set(target "${WORKDIR}/${SAMPLE_PATH}")
get_filename_component(dir "${target}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${SOURCE}" "${target}" ONLY_IF_DIFFERENT)
