# The built-in language tables: the translators' text files in texts/ become
# a generated source of vantor_foundation, rebuilt whenever one of them (or
# the generator) changes. Hosts such as @VANTOR_SUPPORT_SITE_HOST@ turn into
# the build settings' macros, so changing a host only rebuilds, never
# regenerates.

set(VANTOR_I18N_LANGUAGES en fr es de it pt ja nl ru)

set(_vantor_i18n_texts)
foreach(_language IN LISTS VANTOR_I18N_LANGUAGES)
  list(APPEND _vantor_i18n_texts "${CMAKE_CURRENT_LIST_DIR}/texts/${_language}.txt")
endforeach()
list(JOIN VANTOR_I18N_LANGUAGES "," _vantor_i18n_language_arg)

set(_vantor_i18n_generator "${CMAKE_CURRENT_LIST_DIR}/GenerateLanguageTables.cmake")
set(_vantor_i18n_output "${CMAKE_CURRENT_BINARY_DIR}/generated/i18n/LanguageTables.cpp")

add_custom_command(
  OUTPUT "${_vantor_i18n_output}"
  COMMAND "${CMAKE_COMMAND}"
          "-DTEXTS_DIR=${CMAKE_CURRENT_LIST_DIR}/texts"
          "-DLANGUAGES=${_vantor_i18n_language_arg}"
          "-DOUTPUT=${_vantor_i18n_output}"
          -P "${_vantor_i18n_generator}"
  DEPENDS ${_vantor_i18n_texts} "${_vantor_i18n_generator}"
  COMMENT "Generating the built-in language tables"
  VERBATIM)

target_sources(vantor_foundation PRIVATE "${_vantor_i18n_output}")
# The texts are UTF-8 inside the literals; MSVC must be told so.
set_source_files_properties("${_vantor_i18n_output}" PROPERTIES
  COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:MSVC>:/utf-8>")
