# Linking with a fast linker when one is installed: a build links the library
# and about eighty programs, each carrying debug information, and ld.bfd takes
# twice as long as lld or mold for them (on two cores, relinking everything:
# 44 s with ld.bfd).
#
# mold is taken from version 2.4 on only. Before it, mold could start the
# read-only-after-relocation range (PT_GNU_RELRO) at a thread-local .tbss
# section that lies in a page no segment maps, and the program or library
# then fails to load ("cannot apply additional memory protection after
# relocation"), depending only on where the code size puts the section.
# Debian 12 ships mold 1.10, so there lld links (scripts/install-deps.sh
# installs it). OVRA_FAST_LINKER=OFF links with the compiler's default linker.
option(OVRA_FAST_LINKER "Link with mold (2.4 or later) or lld when installed" ON)

function(ovra_pick_fast_linker)
  include(CheckLinkerFlag)
  find_program(OVRA_MOLD_PROGRAM mold)
  if(OVRA_MOLD_PROGRAM)
    execute_process(COMMAND "${OVRA_MOLD_PROGRAM}" --version
                    OUTPUT_VARIABLE version ERROR_QUIET)
    if(version MATCHES "mold ([0-9]+\\.[0-9]+)" AND CMAKE_MATCH_1 VERSION_GREATER_EQUAL 2.4)
      check_linker_flag(CXX "-fuse-ld=mold" OVRA_COMPILER_LINKS_WITH_MOLD)
      if(OVRA_COMPILER_LINKS_WITH_MOLD)
        add_link_options("-fuse-ld=mold")
        return()
      endif()
    endif()
  endif()
  check_linker_flag(CXX "-fuse-ld=lld" OVRA_COMPILER_LINKS_WITH_LLD)
  if(OVRA_COMPILER_LINKS_WITH_LLD)
    add_link_options("-fuse-ld=lld")
  endif()
endfunction()

if(OVRA_FAST_LINKER)
  ovra_pick_fast_linker()
endif()
