# Cross-build for 32-bit x86 Windows with MinGW-w64 (posix threads), against
# the Qt 5 that scripts/build-qt-mingw.sh builds, with test programs run
# under Wine.
#
# The Qt prefix is KVEX_QT_MINGW_DIR (cache variable or environment), by
# default ~/.cache/kvex/qt5-mingw-i686-kvex. Its bin/ holds the host moc,
# which Qt's own CMake files name, and the target's Qt5CoreKvex.dll (Qt with
# the library infix Kvex and the namespace KvexQt).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KVEX_MINGW_TRIPLET i686-w64-mingw32)

# The -posix variants: std::thread and std::mutex need the winpthread runtime,
# whatever update-alternatives points the plain names at.
find_program(CMAKE_C_COMPILER NAMES ${KVEX_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KVEX_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KVEX_MINGW_TRIPLET}-windres)
find_program(KVEX_MINGW_DLLTOOL NAMES ${KVEX_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(KVEX_MINGW_OBJDUMP NAMES ${KVEX_MINGW_TRIPLET}-objdump REQUIRED)
set(CMAKE_DLLTOOL "${KVEX_MINGW_DLLTOOL}" CACHE FILEPATH "dlltool for the target")

# libgcc, libstdc++ and winpthread are linked into every program and DLL:
# nothing built here imports libstdc++-6.dll, libgcc_s_dw2-1.dll or
# libwinpthread-1.dll, which a host built with another MinGW may have loaded
# in versions of its own. (Qt's DLLs are built the same way.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED KVEX_QT_MINGW_DIR)
    if(DEFINED ENV{KVEX_QT_MINGW_DIR})
        set(KVEX_QT_MINGW_DIR "$ENV{KVEX_QT_MINGW_DIR}")
    else()
        set(KVEX_QT_MINGW_DIR "$ENV{HOME}/.cache/kvex/qt5-mingw-i686-kvex")
    endif()
endif()
set(KVEX_QT_MINGW_DIR "${KVEX_QT_MINGW_DIR}" CACHE PATH
    "Qt 5 Core for i686-w64-mingw32 (scripts/build-qt-mingw.sh)")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVEX_QT_MINGW_DIR)

# Libraries, headers and CMake packages come from the target's sysroot and
# the Qt prefix only; programs (moc) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KVEX_MINGW_TRIPLET} "${KVEX_QT_MINGW_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(Qt5_DIR "${KVEX_QT_MINGW_DIR}/lib/cmake/Qt5" CACHE PATH "Qt 5 for the target")

find_program(KVEX_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KVEX_WINE}")
