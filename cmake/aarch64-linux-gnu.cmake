# Cross-compiling for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 development packages installed
# through multiarch (libsdl1.2-compat-dev:arm64 and the others), which put
# their libraries in /usr/lib/aarch64-linux-gnu. tools/test-arm64.sh uses
# it; the programs run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 .pc files only, never the host's (pkg_check_modules for SDL).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Multiarch libraries live in the host's root, so the root is searched,
# with CMAKE_LIBRARY_ARCHITECTURE picking the aarch64-linux-gnu directories
# (find_package(hwy) and GTest find their arm64 config files there); programs
# such as pkg-config come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# ARM programs run on this machine through user-mode emulation; CTest and
# GoogleTest's test discovery start them through it. They find the arm64
# C library and loader where multiarch installed them, in the host's root
# (tools/test-arm64.sh says why not -L /usr/aarch64-linux-gnu).
find_program(QUENDRIK_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QUENDRIK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QUENDRIK_QEMU_AARCH64}")
endif()
