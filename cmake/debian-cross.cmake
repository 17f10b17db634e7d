# Cross-compiling with Debian's g++-ARCH-linux-gnu for the ARCH that the including toolchain
# file sets (LORVI_CROSS_ARCH); the tests run under qemu-user-static (qemu-ARCH-static), which
# finds the target's libraries under /usr/ARCH-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LORVI_CROSS_ARCH})
set(CMAKE_C_COMPILER ${LORVI_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${LORVI_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LORVI_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The headers of libacl, libattr and libeditorconfig are the host's: the same on every target.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${LORVI_CROSS_ARCH}-static -L /usr/${LORVI_CROSS_ARCH}-linux-gnu)
