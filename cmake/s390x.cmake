# s390x (big-endian) with Debian's cross compiler: see debian-cross.cmake.
set(LORVI_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
