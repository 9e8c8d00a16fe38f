# The layers in place of the platform as one static library, with the Debian
# packages they need. Shared by the program's build and the fuzzing build, so
# the two never disagree on a source or a dependency.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
find_library(GIF_LIB gif REQUIRED)
# libdeflate: whole-buffer inflate for the PNG thumbnails.
find_path(DEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(DEFLATE_LIB deflate REQUIRED)
# SANE: its headers only, the scanner loads the library at its first use.
find_path(SANE_INCLUDE_DIR sane/sane.h REQUIRED)
# The metafile renderers: libwmf (its headers use FreeType's) and libemf2svg.
find_package(Freetype REQUIRED)
find_path(WMF_INCLUDE_DIR libwmf/api.h REQUIRED)
find_library(WMF_LIB wmf REQUIRED)
find_library(WMFLITE_LIB wmflite REQUIRED)
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
find_library(EMF2SVG_LIB emf2svg REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)

# Debian's OpenCV development packages ship neither CMake nor pkg-config files.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)

# brevant_platform_library(name root): the library `name` from root/src/platform.
function(brevant_platform_library name root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/platform/*.cpp ${root}/src/platform/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root}/src)
  # OpenCV's own headers are not ours to keep free of warnings.
  target_include_directories(${name} SYSTEM PUBLIC ${OPENCV_INCLUDE_DIR})
  # FFmpeg's headers only: the video reader loads its libraries when it is
  # first used, so they do not weigh on every start of the program.
  target_include_directories(${name} SYSTEM PRIVATE ${FFMPEG_INCLUDE_DIRS} ${SANE_INCLUDE_DIR} ${DEFLATE_INCLUDE_DIR}
    ${WMF_INCLUDE_DIR} ${FREETYPE_INCLUDE_DIRS} ${EMF2SVG_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg ${WMF_LIB} ${WMFLITE_LIB} ${EMF2SVG_LIB} PNG::PNG JPEG::JPEG ZLIB::ZLIB ${DEFLATE_LIB} TIFF::TIFF ${GIF_LIB}
    ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB} Threads::Threads ${CMAKE_DL_LIBS})
  # The noise's arithmetic loops vectorise only when a square root may skip
  # errno and a select may compute both of its arms; neither changes a result.
  set_source_files_properties(${root}/src/platform/ipl/IplNoise.cpp TARGET_DIRECTORY ${name}
    PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math" SKIP_PRECOMPILE_HEADERS ON)
  # The resize's corner gives OpenCV's bytes only with every float product
  # and sum rounded on its own, as OpenCV's build does them.
  set_source_files_properties(${root}/src/platform/ipl/ResizeCorner.cpp TARGET_DIRECTORY ${name}
    PROPERTIES COMPILE_OPTIONS -ffp-contract=off SKIP_PRECOMPILE_HEADERS ON)
endfunction()
