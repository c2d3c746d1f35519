# Linking with mold when it is installed (scripts/install-deps.sh installs
# it): a build links the library and about eighty programs, each carrying
# debug information, and mold links them in less than half of ld.bfd's time
# (on two cores, relinking everything: 19 s against 44 s).
# OVRA_MOLD=OFF links with the compiler's default linker.
option(OVRA_MOLD "Link with mold when it is installed" ON)
find_program(OVRA_MOLD_PROGRAM mold)
if(OVRA_MOLD AND OVRA_MOLD_PROGRAM)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=mold" OVRA_COMPILER_LINKS_WITH_MOLD)
  if(OVRA_COMPILER_LINKS_WITH_MOLD)
    add_link_options("-fuse-ld=mold")
  endif()
endif()
