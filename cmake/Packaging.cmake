# Install folders and packaging helpers, for every folder that installs
# something; the install rules of the library and the archives are in
# packaging/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(KVEX_INSTALL_LIBRARY_DIR "${CMAKE_INSTALL_BINDIR}")
  set(KVEX_INSTALL_DOC_DIR ".")
else()
  # A plugin folder: hosts load the library by file name from there; nothing
  # links against it, so it stays out of the loader's search path.
  set(KVEX_INSTALL_LIBRARY_DIR "${CMAKE_INSTALL_LIBDIR}/kvex")
  set(KVEX_INSTALL_DOC_DIR "${CMAKE_INSTALL_DOCDIR}")
endif()
set(KVEX_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/KvexOnvif")
set(KVEX_INSTALL_LICENSE_DIR "licenses")
set(KVEX_INSTALL_SIMULATOR_DIR "simulator")
set(KVEX_DIST_DIR "${PROJECT_BINARY_DIR}/dist")
if(WIN32)
  # Makes the MSVC import library KvexOnvif.lib (packaging/).
  find_program(KVEX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
endif()

# The release archives' name and top folder: KvexOnvif-<version>-<system>.
if(WIN32)
  set(KVEX_PACKAGE_FILE_NAME "KvexOnvif-${PROJECT_VERSION}-win32")
else()
  set(KVEX_PACKAGE_FILE_NAME "KvexOnvif-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()

# kvex_dist_binary(target file_name): dist/<file_name> (file_name may name a
# subfolder), target's file
# stripped, with a debug link to dist/<file_name>.debug, which holds the
# debug information. What the archives carry instead of the build's own file.
function(kvex_dist_binary target file_name)
  set(out "${KVEX_DIST_DIR}/${file_name}")
  get_filename_component(out_dir "${out}" DIRECTORY)
  if(WIN32)
    set(strip --strip-all)
  else()
    set(strip --strip-unneeded)
  endif()
  add_custom_target(${target}_dist ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${out}.debug"
    COMMAND ${CMAKE_OBJCOPY} ${strip} "--add-gnu-debuglink=${out}.debug"
            "$<TARGET_FILE:${target}>" "${out}"
    BYPRODUCTS "${out}" "${out}.debug"
    COMMENT "Stripped copy of ${target} and its debug file in dist/"
    VERBATIM)
  add_dependencies(${target}_dist ${target})
endfunction()

# kvex_install_qt_dll(module component): on Windows, the Qt DLL of Qt5::module
# into the library folder of that component (Qt stays a DLL: its licence asks
# that users can replace it).
function(kvex_install_qt_dll module component)
  if(WIN32)
    install(FILES "$<TARGET_FILE:Qt5::${module}>" DESTINATION "${KVEX_INSTALL_LIBRARY_DIR}"
            COMPONENT ${component})
  endif()
endfunction()

if(WIN32)
  set(KVEX_LIBRARY_FILE_NAME "KvexOnvif.dll")
  set(kvex_standin_file_name "OnvifSDK.dll")
  set(kvex_demo_file_name "kvex-demo.exe")
else()
  set(KVEX_LIBRARY_FILE_NAME "libKvexOnvif.so")
  set(kvex_standin_file_name "libOnvifSDK.so")
  set(kvex_demo_file_name "kvex-demo")
endif()

# kvex_package_component(name): an install component of its own archive,
# KvexOnvif-<version>-<system>-<name>.
function(kvex_package_component name)
  set_property(GLOBAL APPEND PROPERTY KVEX_PACKAGE_COMPONENTS ${name})
endfunction()
