# Runs the Windows test programs of the including directory under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), each in a Wine prefix of the build tree
# with the folders of the DLLs it loads on WINEPATH: KvexOnvif.dll,
# OnvifSDK.dll and Qt's DLLs. The MinGW runtime is linked into every program
# and DLL (cmake/toolchain-mingw-i686.cmake), so no folder of the compiler's
# is on it. Nothing is copied: a DLL that cannot be found, or an import a DLL
# does not export, makes the test fail with Wine's loader message, where
# Windows would refuse to load the program.
#
# Include it from a directory's CMakeLists.txt; the properties are set at the
# end of that directory, so tests added after the include are covered too.

# A cache entry, so that other directories (onvif-open/tests) see it too.
set(KVEX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE INTERNAL "the Wine prefix of the tests")

# kvex_wine_environment(out [folder...]): the test environment for a Wine
# program: the build's Wine prefix, WINEPATH with the given folders (host
# paths), Wine's loader messages on. Without folders, those of the library,
# the stand-in and Qt.
function(kvex_wine_environment out)
  set(dirs ${ARGN})
  if(NOT ARGC GREATER 1)
    set(dirs "$<TARGET_FILE_DIR:KvexOnvif>" "$<TARGET_FILE_DIR:OnvifSDK>" "$<TARGET_FILE_DIR:Qt5::Core>")
  endif()
  # Wine sees the host's / as drive Z:. Entries are separated by an escaped
  # ';' so that the property list keeps WINEPATH in one piece.
  list(TRANSFORM dirs PREPEND "Z:")
  list(JOIN dirs "\\;" winepath)
  set(${out} "WINEPREFIX=${KVEX_WINE_PREFIX}" "WINEPATH=${winepath}"
             "WINEDEBUG=-all,err+module,warn+module" "WINEDLLOVERRIDES=mscoree,mshtml=" PARENT_SCOPE)
endfunction()

function(kvex_wine_test_properties)
  kvex_wine_environment(environment)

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
