# The remote-control message classes, generated from RemoteControlMessages.table
# into the build tree and regenerated whenever the table or the generator
# changes. Sets VANTOR_REMOTE_CONTROL_MESSAGE_SOURCES to the generated files.

set(_vantor_rc_table "${CMAKE_CURRENT_LIST_DIR}/RemoteControlMessages.table")
set(_vantor_rc_generator "${CMAKE_CURRENT_LIST_DIR}/GenerateRemoteControlMessages.cmake")
set(_vantor_rc_output_dir "${VANTOR_GENERATED_DIR}/kelto/remoteControl/generated")

# The class names decide the generated files: a changed table reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vantor_rc_table}")
file(STRINGS "${_vantor_rc_table}" _vantor_rc_lines REGEX "^[ \t]*[A-Za-z]")
set(VANTOR_REMOTE_CONTROL_MESSAGE_SOURCES
  "${_vantor_rc_output_dir}/RemoteControlMessages.h"
  "${_vantor_rc_output_dir}/RemoteControlMessages.cpp")
foreach(_vantor_rc_line IN LISTS _vantor_rc_lines)
  string(REGEX MATCH "^[ \t]*([A-Za-z][A-Za-z0-9]*)" _vantor_rc_match "${_vantor_rc_line}")
  list(APPEND VANTOR_REMOTE_CONTROL_MESSAGE_SOURCES "${_vantor_rc_output_dir}/${CMAKE_MATCH_1}.h")
endforeach()

add_custom_command(
  OUTPUT ${VANTOR_REMOTE_CONTROL_MESSAGE_SOURCES}
  COMMAND "${CMAKE_COMMAND}"
          "-DTABLE=${_vantor_rc_table}"
          "-DOUTPUT_DIR=${_vantor_rc_output_dir}"
          -P "${_vantor_rc_generator}"
  DEPENDS "${_vantor_rc_table}" "${_vantor_rc_generator}"
  COMMENT "Generating the remote-control message classes"
  VERBATIM)
