# The built-in language tables: the translators' text files in texts/ become
# a generated source of vantor_foundation, rebuilt whenever one of them (or
# the generator) changes. Hosts such as @VANTOR_SUPPORT_SITE_HOST@ and the
# scheme @VANTOR_DOWNLOAD_SCHEME@ turn into the build settings' macros, so
# changing a setting only rebuilds, never regenerates.

# Adds the command that writes the tables' C++ source to output. A target
# of the directory that calls this compiles it; the tests compile a copy of
# their own against another rendering of the build settings.
function(vantor_generate_language_tables output)
  set(texts_dir "${PROJECT_SOURCE_DIR}/src/i18n/texts")
  set(generator "${PROJECT_SOURCE_DIR}/src/i18n/GenerateLanguageTables.cmake")
  set(languages en fr es de it pt ja nl ru)
  set(texts)
  foreach(language IN LISTS languages)
    list(APPEND texts "${texts_dir}/${language}.txt")
  endforeach()
  list(JOIN languages "," language_arg)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTEXTS_DIR=${texts_dir}"
            "-DLANGUAGES=${language_arg}"
            "-DOUTPUT=${output}"
            -P "${generator}"
    DEPENDS ${texts} "${generator}"
    COMMENT "Generating the built-in language tables"
    VERBATIM)
  # The texts are UTF-8 inside the literals; MSVC must be told so.
  set_source_files_properties("${output}" PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:MSVC>:/utf-8>")
endfunction()

set(VANTOR_I18N_TABLES_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/i18n/LanguageTables.cpp")
vantor_generate_language_tables("${VANTOR_I18N_TABLES_SOURCE}")
target_sources(vantor_foundation PRIVATE "${VANTOR_I18N_TABLES_SOURCE}")
