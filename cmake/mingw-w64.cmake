# Cross build of the Windows DLL and its tools with mingw-w64 (x86_64, POSIX
# thread model for std::thread and std::mutex). Tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZMR_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZMR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZMR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZMR_MINGW_TRIPLE}-windres)

# Dependencies built for the target (libxml2, GoogleTest) are found through
# CMAKE_FIND_ROOT_PATH, which the caller extends; nothing of the build host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZMR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler runtime DLLs to ship: every product carries its own copy.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(ZMR_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZMR_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZMR_WINE64})
endif()
