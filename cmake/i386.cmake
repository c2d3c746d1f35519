# 32-bit x86 Linux with Debian's compilers (g++-multilib) and the i386
# multiarch libraries (scripts/install-deps-i386.sh). SSE2 is assumed, as on
# every 32-bit x86 processor of the last twenty years: the vector paths use
# it, and floating point runs in SSE registers instead of the x87 stack, so
# results round as they do in the 64-bit build. The library checks at
# start-up that the processor really has SSE2.
#
# time_t and off_t are 64 bits wide, as on x86-64 (glibc's _TIME_BITS and
# _FILE_OFFSET_BITS): times after January 2038 (a ZIP entry's reach to 2106)
# and files above 2 GiB work in the 32-bit build too. No dependency we link
# passes either type across its interface.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(OVRA_I386_FLAGS "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${OVRA_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${OVRA_I386_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries from /usr/lib/i386-linux-gnu, never the x86-64 ones; headers stay
# shared (/usr/include, with the compiler's own i386 multiarch folder).
set(CMAKE_FIND_LIBRARY_USE_LIB64_PATHS OFF)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Some virtual machines switch the kernel's IA-32 emulation off (execve of a
# 32-bit program fails with ENOEXEC). There the tests run under qemu-i386
# (Debian's qemu-user, which scripts/install-deps-i386.sh installs then);
# programs that a test starts by itself still need a kernel that runs them.
if(NOT DEFINED OVRA_I386_RUNS_NATIVELY)
  set(probe_dir "${CMAKE_BINARY_DIR}/CMakeFiles/i386-probe")
  file(MAKE_DIRECTORY "${probe_dir}")
  file(WRITE "${probe_dir}/probe.c" "int main(void) { return 0; }\n")
  execute_process(COMMAND gcc -m32 -o "${probe_dir}/probe" "${probe_dir}/probe.c" RESULT_VARIABLE built)
  set(ran 1)
  if(built EQUAL 0)
    execute_process(COMMAND "${probe_dir}/probe" RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(ran EQUAL 0)
    set(OVRA_I386_RUNS_NATIVELY ON CACHE BOOL "This machine runs 32-bit x86 programs")
  else()
    set(OVRA_I386_RUNS_NATIVELY OFF CACHE BOOL "This machine runs 32-bit x86 programs")
  endif()
endif()
if(NOT OVRA_I386_RUNS_NATIVELY)
  find_program(OVRA_QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${OVRA_QEMU_I386}")
endif()
