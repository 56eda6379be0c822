# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against Debian's arm64 libraries installed side by
# side with the host's (multiarch: /usr/lib/aarch64-linux-gnu):
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
#
# The built programs, the test programs included, run through qemu-user;
# QEMU_CPU picks the emulated processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Packages and libraries are searched for in the arm64 multiarch directories,
# never in the host's x86-64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(KORVANTA_QEMU_AARCH64 qemu-aarch64)
if(KORVANTA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANTA_QEMU_AARCH64})
endif()
