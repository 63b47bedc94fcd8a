# GoogleTest for a target Debian packages no GoogleTest for (MinGW-w64),
# built from the source that Debian's googletest package installs. Defines
# GTest::gtest and GTest::gtest_main, as find_package(GTest) does.
set(KVEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest source tree (Debian package googletest)")
if(NOT EXISTS "${KVEX_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest source at ${KVEX_GOOGLETEST_SOURCE}: "
                      "install Debian's googletest package")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "GoogleMock is not used" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is built for the tests only" FORCE)
add_subdirectory("${KVEX_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
