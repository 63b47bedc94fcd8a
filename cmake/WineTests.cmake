# Runs the Windows test programs of the including directory under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), each in a Wine prefix of the build tree
# with the folders of the DLLs it loads on WINEPATH: KvexOnvif.dll,
# OnvifSDK.dll, Qt5Core.dll and the MinGW runtime (libstdc++-6.dll,
# libgcc_s_dw2-1.dll, libwinpthread-1.dll). Nothing is copied: a DLL that
# cannot be found, or an import a DLL does not export, makes the test fail
# with Wine's loader message, where Windows would refuse to load the program.
#
# Include it from a directory's CMakeLists.txt; the properties are set at the
# end of that directory, so tests added after the include are covered too.

set(KVEX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")

# Folders of the compiler's runtime DLLs, as the compiler itself reports them.
function(kvex_mingw_runtime_dirs out)
  set(dirs)
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      get_filename_component(dir "${path}" DIRECTORY)
      get_filename_component(dir "${dir}" REALPATH)
      list(APPEND dirs "${dir}")
    else()
      message(WARNING "${CMAKE_CXX_COMPILER} knows no ${dll}: tests that need it will fail")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

function(kvex_wine_test_properties)
  kvex_mingw_runtime_dirs(runtime_dirs)
  # The compiler's runtime comes before Qt's folder, which may hold copies
  # from the compiler that built Qt.
  set(dirs "$<TARGET_FILE_DIR:KvexOnvif>" "$<TARGET_FILE_DIR:OnvifSDK>" ${runtime_dirs}
           "$<TARGET_FILE_DIR:Qt5::Core>")
  # Wine sees the host's / as drive Z:. Entries are separated by an escaped
  # ';' so that the property list keeps WINEPATH in one piece.
  list(TRANSFORM dirs PREPEND "Z:")
  list(JOIN dirs "\\;" winepath)
  set(environment "WINEPREFIX=${KVEX_WINE_PREFIX}" "WINEPATH=${winepath}"
                  "WINEDEBUG=-all,err+module,warn+module" "WINEDLLOVERRIDES=mscoree,mshtml=")

  # The prefix is created once before any test, not by several tests at once.
  add_test(NAME wine_prefix COMMAND "${CMAKE_CROSSCOMPILING_EMULATOR}" wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES
    ENVIRONMENT "${environment}" FIXTURES_SETUP wine_prefix)

  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(test STREQUAL "wine_prefix")
      continue()
    endif()
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${environment}"
      FIXTURES_REQUIRED wine_prefix
      # Wine's loader reports a missing DLL or entry point this way; for an
      # entry point it then carries on with a stub, so the message decides.
      FAIL_REGULAR_EXPRESSION "err:module:|No implementation for")
  endforeach()
endfunction()

cmake_language(DEFER CALL kvex_wine_test_properties)
