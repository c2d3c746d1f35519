# Helpers of the scripts that use the SDK the way an application does.
# Expects BUILD_DIR (the build tree to install from) and SOURCE_DIR.

# ovra_step(<what> [OUTPUT <var>] COMMAND ...): runs the command; fails the
# test, showing what it printed, unless it succeeds. OUTPUT keeps its stdout.
function(ovra_step what)
  cmake_parse_arguments(S "" "OUTPUT" "" ${ARGN})
  execute_process(${S_UNPARSED_ARGUMENTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  if(S_OUTPUT)
    set(${S_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# ovra_expect_output(<what> <expected> COMMAND ...): the command succeeds and
# prints exactly <expected> (one line).
function(ovra_expect_output what expected)
  ovra_step("${what}" OUTPUT out ${ARGN})
  string(STRIP "${out}" out)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${what} printed '${out}', expected '${expected}'")
  endif()
endfunction()

# ovra_install_sdk(<prefix>): installs the sdk component into a fresh <prefix>
# and checks the layout: the C interface's headers, the wrapper classes and
# nothing else, the library, its descriptions, and the CMake and pkg-config
# files, which must not lead back into the build or source tree. <prefix> lies
# in the build tree.
function(ovra_install_sdk prefix)
  file(REMOVE_RECURSE ${prefix})
  ovra_step("installing the SDK" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component sdk --prefix ${prefix})
  set(package lib/cmake/Opticore/OpticoreConfig.cmake lib/cmake/Opticore/OpticoreConfigVersion.cmake
    lib/pkgconfig/opticore.pc)
  set(headers_expected Opticore.h OpticoreInterfaces.h ovra_export.h ovra_node_ops.h ovra_pixel_formats.h ovra_types.h)
  list(TRANSFORM headers_expected PREPEND include/ OUTPUT_VARIABLE header_files)
  foreach(file ${header_files} lib/libOpticore.so ${package}
      xml/NetcamApi/ApiParametersLinux.xml xml/ImageProcApi/CFileSaveParams.xml xml/Device/DeviceStatisticsGEV.xml)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "the installed SDK lacks ${file}")
    endif()
  endforeach()
  file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/*)
  list(SORT headers)
  if(NOT headers STREQUAL headers_expected)
    message(FATAL_ERROR "the installed SDK has other headers than the C interface and its wrapper: ${headers}")
  endif()
  # The CMake files name no absolute path at all; the pkg-config file names the
  # prefix and nothing else.
  file(GLOB package_files ${prefix}/lib/cmake/Opticore/*.cmake ${prefix}/lib/pkgconfig/*.pc)
  foreach(file ${package_files})
    file(READ ${file} text)
    if(file MATCHES "[.]pc$")
      string(REPLACE "${prefix}" "<prefix>" text "${text}")
    endif()
    foreach(tree ${BUILD_DIR} ${SOURCE_DIR})
      string(FIND "${text}" "${tree}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names ${tree}")
      endif()
    endforeach()
  endforeach()
endfunction()
