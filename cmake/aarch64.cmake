# aarch64 (arm64) with Debian's cross compiler: see debian-cross.cmake.
set(LORVI_CROSS_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
