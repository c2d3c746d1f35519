# Installs the SDK component of BUILD_DIR into WORK_DIR/prefix, checks the
# layout, then configures and builds EXAMPLE_DIR against it.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component sdk --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing the SDK failed")
endif()
foreach(file include/Opticore.h include/ovra_types.h include/ovra_export.h lib/libOpticore.so
    xml/NetcamApi/ApiParametersLinux.xml xml/ImageProcApi/CFileSaveParams.xml xml/Device/DeviceStatisticsGEV.xml)
  if(NOT EXISTS ${WORK_DIR}/prefix/${file})
    message(FATAL_ERROR "the installed SDK lacks ${file}")
  endif()
endforeach()
file(GLOB installed RELATIVE ${WORK_DIR}/prefix/include ${WORK_DIR}/prefix/include/*)
list(LENGTH installed count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the installed SDK has other headers than the C interface: ${installed}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -DOPTICORE_ROOT=${WORK_DIR}/prefix
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the example against the installed SDK failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the example against the installed SDK failed")
endif()
