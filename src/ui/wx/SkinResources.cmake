# The skin compiled into the window front end: the build runs the skin
# generator (tools/skin-generator) into the build tree, then
# EmbedSkinFiles.cmake turns every file it wrote into a byte array of one
# generated source of vantor_ui_wx (declared by EmbeddedSkinFiles.h). The
# folder is emptied first, so that an image dropped from the catalogue does
# not linger in the program.

set(_vantor_skin_dir "${CMAKE_CURRENT_BINARY_DIR}/generated/skin")
set(_vantor_skin_source "${CMAKE_CURRENT_BINARY_DIR}/generated/ui/wx/EmbeddedSkinFiles.cpp")
set(_vantor_skin_embedder "${CMAKE_CURRENT_LIST_DIR}/EmbedSkinFiles.cmake")

add_custom_command(
  OUTPUT "${_vantor_skin_source}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_vantor_skin_dir}"
  COMMAND vantor-skin-generator "${_vantor_skin_dir}"
  COMMAND "${CMAKE_COMMAND}" "-DSKIN_DIR=${_vantor_skin_dir}" "-DOUTPUT=${_vantor_skin_source}"
          -P "${_vantor_skin_embedder}"
  DEPENDS vantor-skin-generator "${_vantor_skin_embedder}"
  COMMENT "Drawing the skin images and compiling them in"
  VERBATIM)

target_sources(vantor_ui_wx PRIVATE "${_vantor_skin_source}")
