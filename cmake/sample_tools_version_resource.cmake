# sample_tools_add_version_resource(TARGET DESCRIPTION [VERSION X.Y.Z]) gives
# a Windows .exe or DLL a version resource (windres) with the version of
# project() (or VERSION, for the test of this resource) and the file's name, so that the file's properties in Windows show them. It does
# nothing elsewhere. The resource adds no import: the .exe still needs only
# KERNEL32.dll and msvcrt.dll.
if(WIN32)
  enable_language(RC)
endif()

function(sample_tools_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" VERSION "")
  if(arg_VERSION)
    string(REPLACE "." ";" parts "${arg_VERSION}")
    list(GET parts 0 PROJECT_VERSION_MAJOR)
    list(GET parts 1 PROJECT_VERSION_MINOR)
    list(GET parts 2 PROJECT_VERSION_PATCH)
    set(PROJECT_VERSION "${arg_VERSION}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(SAMPLE_TOOLS_RC_FILE_TYPE VFT_APP)
  else()
    set(SAMPLE_TOOLS_RC_FILE_TYPE VFT_DLL)
  endif()
  set(SAMPLE_TOOLS_RC_TARGET ${target})
  set(SAMPLE_TOOLS_RC_DESCRIPTION "${description}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" SAMPLE_TOOLS_RC_COPYRIGHT REGEX "^Copyright "
       LIMIT_COUNT 1)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_resource.rc.in" "${rc}.in" @ONLY)
  # The file's name is known once the target's properties are.
  file(GENERATE OUTPUT "${rc}" INPUT "${rc}.in")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
