# The build settings that decide how Vantor reaches its servers stop the
# configuration with a message naming the setting when they hold a value the
# program cannot use, before anything is built.
#
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch> -DGENERATOR=<generator> -P tests/cmake/VantorBrandingChecks.cmake
cmake_minimum_required(VERSION 3.22)

# Each case: the setting as given on the command line, then the start of the
# message it must bring.
set(cases
    "VANTOR_DOWNLOAD_SCHEME=ftp|VANTOR_DOWNLOAD_SCHEME must be http or https"
    "VANTOR_DOWNLOAD_SCHEME=HTTPS|VANTOR_DOWNLOAD_SCHEME must be http or https"
    "VANTOR_DOWNLOAD_SCHEME=|VANTOR_DOWNLOAD_SCHEME must be http or https"
    "VANTOR_CA_FILE:STRING=certs/ca.pem|VANTOR_CA_FILE must be empty or an absolute path"
    "VANTOR_CA_FILE:STRING=C:\\certs\\ca.pem|VANTOR_CA_FILE must be empty or an absolute path"
    "VANTOR_CA_FILE:STRING=/etc/ca\".pem|VANTOR_CA_FILE must be empty or an absolute path")

set(failures "")
set(number 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} setting)
  math(EXPR message_start "${bar} + 1")
  string(SUBSTRING "${case}" ${message_start} -1 expected)
  math(EXPR number "${number} + 1")
  set(build "${WORK_DIR}/${number}")
  file(REMOVE_RECURSE "${build}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF -DVANTOR_USE_CCACHE=OFF "-D${setting}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  file(REMOVE_RECURSE "${build}")
  # CMake breaks long messages into lines.
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(FIND "${output}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    string(APPEND failures "-D${setting}: expected \"${expected}\", got (${result}):\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
