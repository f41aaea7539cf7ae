# The layer check must fail on what it exists to catch: a copy of src/ with
# an installer file including the update engine, and a file the table does
# not place, is refused with both named.
#
#   cmake -DSOURCE_DIR=<repository>/src -DWORK_DIR=<scratch> -P tests/layers/PlantedIncludes.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK_DIR}/src")
file(APPEND "${WORK_DIR}/src/patch/Manifest.cpp" "\n#include \"update/UpdateManager.h\"\n")
file(WRITE "${WORK_DIR}/src/Stray.cpp" "// placed by no one\n")

execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${WORK_DIR}/src" -P "${SOURCE_DIR}/../cmake/CheckLayers.cmake"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK_DIR}")

if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a planted upward include:\n${output}")
endif()
foreach(expected
        "src/patch/Manifest.cpp (layer installer) includes update/UpdateManager.h of layer engine"
        "src/Stray.cpp belongs to no layer")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not say \"${expected}\":\n${output}")
  endif()
endforeach()
message(STATUS "The layer check refused the planted include and the stray file")
