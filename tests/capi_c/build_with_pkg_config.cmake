# The SDK through pkg-config: installs the sdk component of BUILD_DIR, checks
# what `pkg-config --cflags --libs opticore` answers, builds the C, C++ and
# wrapper consumers with a shell command line as an application's makefile has it, and
# runs them with LD_LIBRARY_PATH=<prefix>/lib. The descriptions' place comes
# from `pkg-config --variable=genicam_root opticore`. Last, the installed tree
# is moved and `pkg-config --define-prefix` follows it.
#
# BUILD_DIR, SOURCE_DIR, WORK_DIR, C_COMPILER, CXX_COMPILER, CONSUMER_FLAGS
# (the build tree's sanitizer options).
include(${CMAKE_CURRENT_LIST_DIR}/InstalledSdk.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
ovra_install_sdk(${prefix})

set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config)
ovra_expect_output("pkg-config" "-I${prefix}/include -L${prefix}/lib -lOpticore"
  COMMAND ${pkg_config} --cflags --libs opticore)
ovra_expect_output("pkg-config's genicam_root" "${prefix}" COMMAND ${pkg_config} --variable=genicam_root opticore)

set(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
set(build_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
  CC=${C_COMPILER} CXX=${CXX_COMPILER} "FLAGS=${CONSUMER_FLAGS}" SRC=${consumer} OUT=${WORK_DIR})
set(root_definition [=["-DOPTICORE_GENICAM_ROOT=\"$(pkg-config --variable=genicam_root opticore)\""]=])
ovra_step("building the C consumer with pkg-config" COMMAND ${build_env} sh -c
  "$CC $FLAGS -std=c99 -Wall -Wextra -pedantic -Werror ${root_definition} -o $OUT/consumer_c $SRC/consumer.c $(pkg-config --cflags --libs opticore)")
foreach(program consumer_cxx consumer_wrapper)
  string(REPLACE "consumer_cxx" "consumer" source ${program})
  ovra_step("building ${program} with pkg-config" COMMAND ${build_env} sh -c
    "$CXX $FLAGS -std=c++17 -Wall -Wextra -pedantic -Werror ${root_definition} -o $OUT/${program} $SRC/${source}.cpp $(pkg-config --cflags --libs opticore)")
endforeach()

set(run ${CMAKE_COMMAND} -E env --unset=OPTICORE_GENICAM_ROOT_V3_0 LD_LIBRARY_PATH=${prefix}/lib)
ovra_expect_output("the C consumer" "CopyImageBitmap Width 640" COMMAND ${run} ${WORK_DIR}/consumer_c)
ovra_expect_output("the C++ consumer" "filesave FilePath out.png" COMMAND ${run} ${WORK_DIR}/consumer_cxx)
ovra_expect_output("the wrapper consumer" "wrapper filesave FilePath out.png" COMMAND ${run} ${WORK_DIR}/consumer_wrapper)

file(RENAME ${prefix} ${WORK_DIR}/moved)
ovra_expect_output("pkg-config --define-prefix on the moved tree"
  "-I${WORK_DIR}/moved/include -L${WORK_DIR}/moved/lib -lOpticore"
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${WORK_DIR}/moved/lib/pkgconfig
    pkg-config --define-prefix --cflags --libs opticore)
