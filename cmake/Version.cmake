# One version for the whole project: project(KvexOnvif VERSION ...) in the
# top-level CMakeLists.txt. From it come
#  - include/KvexOnvifVersion.h in the build tree (installed beside
#    KvexOnvif.h): KVEX_VERSION_MAJOR, _MINOR, _PATCH and KVEX_VERSION;
#  - KvexOnvif::headers, an interface target with both header folders, for
#    any target of ours that includes the public headers (the demo, tests);
#  - kvex_version_resource(), the Windows VERSIONINFO of a DLL or program;
#  - the CMake package's version file and the pkg-config file (packaging/).

set(KVEX_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/KvexOnvifVersion.h.in"
               "${KVEX_GENERATED_INCLUDE_DIR}/KvexOnvifVersion.h" @ONLY)

add_library(KvexOnvifHeaders INTERFACE)
add_library(KvexOnvif::headers ALIAS KvexOnvifHeaders)
set_target_properties(KvexOnvifHeaders PROPERTIES EXPORT_NAME headers)
target_include_directories(KvexOnvifHeaders INTERFACE
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
  "$<BUILD_INTERFACE:${KVEX_GENERATED_INCLUDE_DIR}>"
  "$<INSTALL_INTERFACE:include>")

# kvex_version_resource(target FILE_NAME name DESCRIPTION text): on Windows,
# a VERSIONINFO resource in target (file and product version from project(),
# product name, description, original file name); elsewhere nothing.
function(kvex_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 rc "" "FILE_NAME;DESCRIPTION" "")
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(rc_file_type VFT_APP)
  else()
    set(rc_file_type VFT_DLL)
  endif()
  set(rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/VersionInfo.rc.in" "${rc_file}" @ONLY)
  target_sources(${target} PRIVATE "${rc_file}")
endfunction()
