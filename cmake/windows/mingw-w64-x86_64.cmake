# Cross-build for Windows x64 with Debian's mingw-w64 (the posix-threads compilers, which
# std::thread and std::mutex need). Dependencies come from DRAVELUNE_WINDOWS_DEPS, the prefix
# that cmake/windows/build-dependencies.sh fills; tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DRAVELUNE_WINDOWS_DEPS AND DEFINED ENV{DRAVELUNE_WINDOWS_DEPS})
  set(DRAVELUNE_WINDOWS_DEPS "$ENV{DRAVELUNE_WINDOWS_DEPS}")
endif()
set(DRAVELUNE_WINDOWS_DEPS "${DRAVELUNE_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DRAVELUNE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the cross-built .pc files, never the build machine's. Compiler
# checks run in fresh projects, which would otherwise lose these settings.
set(ENV{PKG_CONFIG_LIBDIR} "${DRAVELUNE_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRAVELUNE_WINDOWS_DEPS PKG_CONFIG_LIBDIR)

# Everything links statically, so the module and the programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and test discovery run the Windows programs through Wine, by way of wine-run.sh,
# which tells a program that Wine failed to start from one that failed.
find_program(DRAVELUNE_WINE NAMES wine64 wine)
if(DRAVELUNE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${DRAVELUNE_WINE}")
endif()
# Tests are listed when ctest runs (under a prepared Wine prefix), not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
