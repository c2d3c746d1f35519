# Debian 12 packages. Several of them ship no CMake config, so they are found by hand.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

find_path(PUGIXML_INCLUDE_DIR pugixml.hpp REQUIRED)
find_library(PUGIXML_LIBRARY pugixml REQUIRED)
add_library(ovra::pugixml INTERFACE IMPORTED)
target_include_directories(ovra::pugixml SYSTEM INTERFACE ${PUGIXML_INCLUDE_DIR})
target_link_libraries(ovra::pugixml INTERFACE ${PUGIXML_LIBRARY})

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(ovra::asio INTERFACE IMPORTED)
target_include_directories(ovra::asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(ovra::asio INTERFACE ASIO_STANDALONE)
target_link_libraries(ovra::asio INTERFACE Threads::Threads)

# Debian splits OpenCV into per-module -dev packages; only libopencv-dev ships
# the CMake config, so the modules we use are found by hand. The library links
# core and imgproc only (ovra::opencv_imgproc): Debian's image-codec module
# drags in more than a hundred shared objects (GDAL, GDCM, HDF5, ...), so the
# library writes image files itself. Tests and benchmarks read files back
# with OpenCV's codecs (ovra::opencv, all three). The 32-bit build has no
# codecs (their i386 package cannot be installed beside the x86-64 one):
# there ovra::opencv is core and imgproc, and OVRA_OPENCV_CODECS is OFF.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(OPENCV_CORE_LIBRARY opencv_core)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
find_library(OPENCV_IMGCODECS_LIBRARY opencv_imgcodecs)
if(NOT (OPENCV_INCLUDE_DIR AND OPENCV_CORE_LIBRARY AND OPENCV_IMGPROC_LIBRARY))
  message(FATAL_ERROR "OpenCV core and imgproc not found (scripts/install-deps.sh installs them)")
endif()
add_library(ovra::opencv_imgproc INTERFACE IMPORTED)
target_include_directories(ovra::opencv_imgproc SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(ovra::opencv_imgproc INTERFACE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
add_library(ovra::opencv INTERFACE IMPORTED)
target_link_libraries(ovra::opencv INTERFACE ovra::opencv_imgproc)
if(OPENCV_IMGCODECS_LIBRARY)
  set(OVRA_OPENCV_CODECS ON)
  target_link_libraries(ovra::opencv INTERFACE ${OPENCV_IMGCODECS_LIBRARY})
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(OVRA_OPENCV_CODECS OFF)
  message(STATUS "OpenCV imgcodecs not found: the 32-bit tests do not read saved files back")
else()
  message(FATAL_ERROR "OpenCV imgcodecs not found (scripts/install-deps.sh installs it)")
endif()

# libjpeg (libjpeg-turbo on Debian) encodes the library's JPEG files; it
# depends on nothing but the C library.
find_package(JPEG REQUIRED)

if(OVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(OVRA_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(OVRA_BUILD_BENCH OFF)
  endif()
endif()
if(OVRA_BUILD_CLIENT)
  find_package(Qt5 QUIET COMPONENTS Core Gui Widgets Network Xml)
  if(NOT Qt5_FOUND)
    message(STATUS "Qt 5 not found: the viewer is not built")
    set(OVRA_BUILD_CLIENT OFF)
  endif()
endif()
