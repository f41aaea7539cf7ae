# Turns the text files of src/i18n/texts into the C++ source of the built-in
# language tables. Run by LanguageTables.cmake as
#   cmake -DTEXTS_DIR=<dir> -DLANGUAGES=en,fr,... -DOUTPUT=<file.cpp> -P GenerateLanguageTables.cmake
# The file format is described in texts/README.md.

cmake_minimum_required(VERSION 3.22)

foreach(_required TEXTS_DIR LANGUAGES OUTPUT)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "GenerateLanguageTables.cmake needs -D${_required}=...")
  endif()
endforeach()

# A byte no text can contain, so that escaped backslashes survive the other
# replacements.
string(ASCII 1 _backslash_marker)

# Sets ${out} to the C++ string literal body of one text, or stops with an
# error naming the file and line.
function(_text_literal text where out)
  string(REPLACE "\\\\" "" _check "${text}")
  string(REGEX REPLACE "\\\\[ns]" "" _check "${_check}")
  if(_check MATCHES "\\\\")
    message(FATAL_ERROR "${where}: unknown escape; only \\n, \\s and \\\\ are allowed")
  endif()
  if(text MATCHES "${_backslash_marker}")
    message(FATAL_ERROR "${where}: control character in the text")
  endif()
  # A spelled-out scheme would stay http in a build whose addresses are all
  # https (or the reverse).
  if(text MATCHES "https?://")
    message(FATAL_ERROR "${where}: write an address as @VANTOR_DOWNLOAD_SCHEME@://@VANTOR_..._HOST@/...")
  endif()

  string(REPLACE "\\\\" "${_backslash_marker}" text "${text}")
  string(REPLACE "\\s" " " text "${text}")
  # "\n" is already the C++ escape of a line break. Escaping '?' keeps any
  # "??" from reading as a trigraph on compilers that still know them.
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "?" "\\?" text "${text}")
  string(REPLACE "${_backslash_marker}" "\\\\" text "${text}")
  # The build setting's macro, concatenated with the literal around it.
  string(REGEX REPLACE "@(VANTOR_DOWNLOAD_SCHEME|VANTOR_[A-Z0-9_]*HOST)@" "\" \\1 \"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" _languages "${LANGUAGES}")
set(_rows "")
foreach(_language IN LISTS _languages)
  set(_file "${TEXTS_DIR}/${_language}.txt")
  file(READ "${_file}" _content)
  string(TOUPPER "${_language}" _upper)
  set(_keys "")
  set(_line_number 0)
  # Line by line without CMake lists, which would split texts at ';'.
  while(NOT _content STREQUAL "")
    string(FIND "${_content}" "\n" _end)
    if(_end EQUAL -1)
      set(_line "${_content}")
      set(_content "")
    else()
      string(SUBSTRING "${_content}" 0 ${_end} _line)
      math(EXPR _next "${_end} + 1")
      string(SUBSTRING "${_content}" ${_next} -1 _content)
    endif()
    math(EXPR _line_number "${_line_number} + 1")
    set(_where "${_file}:${_line_number}")
    string(REGEX REPLACE "\r$" "" _line "${_line}")
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()

    string(FIND "${_line}" "\t" _tab)
    if(_tab EQUAL -1)
      message(FATAL_ERROR "${_where}: expected KEY<TAB>text")
    endif()
    string(SUBSTRING "${_line}" 0 ${_tab} _key)
    math(EXPR _text_start "${_tab} + 1")
    string(SUBSTRING "${_line}" ${_text_start} -1 _text)
    if(NOT _key MATCHES "^I18N_[A-Z0-9_]+$")
      message(FATAL_ERROR "${_where}: '${_key}' is not a key (I18N_ and upper-case letters, digits, underscores)")
    endif()
    if(_key IN_LIST _keys)
      message(FATAL_ERROR "${_where}: ${_key} appears twice")
    endif()
    list(APPEND _keys "${_key}")
    if(_text STREQUAL "")
      message(FATAL_ERROR "${_where}: ${_key} has no text")
    endif()

    _text_literal("${_text}" "${_where}" _literal)
    string(APPEND _rows "    {LANG_${_upper}, \"${_key}\", \"${_literal}\"},\n")
  endwhile()
endforeach()

set(_generated "// Generated at build time from the text files in src/i18n/texts by
// src/i18n/GenerateLanguageTables.cmake: edit the text files, not this file.

#include \"i18n/LanguageTables.h\"

#include <vantor/BuildSettings.h>

namespace Vantor::i18n {

namespace {

const BuiltInText kBuiltInTexts[] = {
${_rows}};

} // namespace

std::span<const BuiltInText> builtInTexts()
{
    return kBuiltInTexts;
}

} // namespace Vantor::i18n
")

get_filename_component(_output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_output_dir}")
file(WRITE "${OUTPUT}" "${_generated}")
