# Fails when a source of src/ includes a file of a layer its own layer may
# not use (cmake/VantorLayers.cmake), or when a source belongs to no layer.
#
#   cmake -DSOURCE_DIR=<repository>/src -P cmake/CheckLayers.cmake
#
# Only quoted includes that name a file of SOURCE_DIR are judged, from
# SOURCE_DIR or from the including file's folder; generated and third-party
# headers are not the table's business.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/VantorLayers.cmake")

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the src/ folder (got '${SOURCE_DIR}')")
endif()

# The layer of path, remembered for the next asker.
macro(layer_of_cached path out)
  string(MAKE_C_IDENTIFIER "layer_${path}" _key)
  if(NOT DEFINED ${_key})
    vantor_layer_of("${path}" ${_key})
  endif()
  set(${out} "${${_key}}")
endmacro()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT sources)
set(problems "")
foreach(source IN LISTS sources)
  layer_of_cached("${source}" layer)
  if(layer STREQUAL "")
    list(APPEND problems "src/${source} belongs to no layer: add it to VANTOR_LAYER_TABLE")
    continue()
  endif()
  set(allowed ${layer} ${VANTOR_LAYER_${layer}_USES})
  get_filename_component(folder "${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(included "${CMAKE_MATCH_1}")
    if(EXISTS "${SOURCE_DIR}/${included}")
      set(target "${included}")
    elseif(NOT folder STREQUAL "" AND EXISTS "${SOURCE_DIR}/${folder}/${included}")
      file(RELATIVE_PATH target "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/${included}")
    else()
      continue()
    endif()
    layer_of_cached("${target}" targetLayer)
    if(targetLayer STREQUAL "" OR targetLayer IN_LIST allowed)
      continue()
    endif()
    list(APPEND problems
         "src/${source} (layer ${layer}) includes ${target} of layer ${targetLayer}, which ${layer} may not use")
  endforeach()
endforeach()

list(LENGTH sources count)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layer check: includes against the layer table (cmake/VantorLayers.cmake):\n  ${text}")
endif()
message(STATUS "Layer check: ${count} files, every include follows the layer table")
