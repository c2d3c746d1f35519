# The SDK through its CMake package: installs the sdk component of BUILD_DIR,
# moves the installed tree elsewhere (the package must follow it), then builds
# the C, C++ and wrapper consumers (CMAKE_PREFIX_PATH) and the acquire example
# (Opticore_DIR) against it and runs the consumers. They find the library by
# the run path CMake gives them and the descriptions by Opticore_GENICAM_ROOT,
# so neither LD_LIBRARY_PATH nor OPTICORE_GENICAM_ROOT_V3_0 is set.
#
# BUILD_DIR, SOURCE_DIR, WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER, and
# CONSUMER_FLAGS: the build tree's sanitizer options, which a program linked
# with a sanitized library needs too.
include(${CMAKE_CURRENT_LIST_DIR}/InstalledSdk.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
ovra_install_sdk(${WORK_DIR}/installed)
file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}")
ovra_step("configuring the consumer against the installed SDK"
  COMMAND ${configure} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix})
ovra_step("building the consumer against the installed SDK" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
ovra_step("configuring the acquire example against the installed SDK"
  COMMAND ${configure} -S ${SOURCE_DIR}/examples/acquire -B ${WORK_DIR}/acquire
    -DOpticore_DIR=${prefix}/lib/cmake/Opticore)
ovra_step("building the acquire example against the installed SDK" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/acquire)

set(run ${CMAKE_COMMAND} -E env --unset=OPTICORE_GENICAM_ROOT_V3_0 --unset=LD_LIBRARY_PATH)
ovra_expect_output("the C consumer" "CopyImageBitmap Width 640" COMMAND ${run} ${WORK_DIR}/consumer/consumer_c)
ovra_expect_output("the C++ consumer" "filesave FilePath out.png" COMMAND ${run} ${WORK_DIR}/consumer/consumer_cxx)
ovra_expect_output("the wrapper consumer" "wrapper filesave FilePath out.png" COMMAND ${run} ${WORK_DIR}/consumer/consumer_wrapper)
