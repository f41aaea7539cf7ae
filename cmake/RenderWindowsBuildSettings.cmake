# Renders <vantor/BuildSettings.h> as a Windows build would, with the default
# settings, for checks that compile Windows sources without configuring a
# Windows build (scripts/win32-syntax-check.sh):
#
#   cmake -DOUTPUT_DIR=<dir> -P cmake/RenderWindowsBuildSettings.cmake
#
# The header lands in <dir>/generated/vantor/BuildSettings.h.
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "Give the output directory: -DOUTPUT_DIR=<dir>")
endif()

get_filename_component(CMAKE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_BINARY_DIR "${OUTPUT_DIR}")

# The version the project() call of the top-level CMakeLists.txt declares.
file(STRINGS "${CMAKE_SOURCE_DIR}/CMakeLists.txt" _project REGEX "^project\\(Vantor VERSION ")
if(NOT _project MATCHES "VERSION ([0-9.]+)")
  message(FATAL_ERROR "No project(Vantor VERSION ...) line in ${CMAKE_SOURCE_DIR}/CMakeLists.txt")
endif()
set(PROJECT_VERSION "${CMAKE_MATCH_1}")

set(WIN32 TRUE)
set(APPLE FALSE)
include("${CMAKE_SOURCE_DIR}/cmake/VantorBranding.cmake")
