# Cross-builds the Windows (x86-64) desktop shell with Debian's mingw-w64, posix-threads
# variant so std::thread and std::mutex work. Use with -DQUILLET_PLATFORM=windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quillet_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quillet_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quillet_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${quillet_mingw_triple}-windres)
set(CMAKE_AR ${quillet_mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${quillet_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Only the cross sysroot is searched for libraries and headers; host programs (code
# generators, brotli, python) still come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${quillet_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Unicode (W) APIs everywhere, nothing from the ANSI code page; Windows 10 APIs.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# A self-contained executable: no libgcc, libstdc++ or winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The header-only JSON library and GoogleTest are taken from the build machine's
# sources through small package shims, because the cross sysroot has neither.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/../../desktop/src/platform/windows/cmake)
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/../../desktop/src/platform/windows/cmake)

# Test executables cannot run on the build machine; they are listed when CTest runs them
# (under Wine, through desktop/tests/windows/run-under-wine.sh), never at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# pkg-config must not hand the cross build the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${quillet_mingw_triple}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# GoogleTest is built from source in the cross tree; make it and gtest_discover_tests
# available as soon as the top-level project is declared.
set(CMAKE_PROJECT_quillet_time_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../../desktop/src/platform/windows/cmake/cross-test-setup.cmake)
