# What a publisher sets per game. Every value lands in one generated header,
# <vantor/BuildSettings.h>, next to the constants of the build target.

set(VANTOR_GAME_INTERNAL_NAME "kelto2" CACHE STRING
    "The game's internal name: project.xml's game, the server's games/<name>/updater/1.2/ and its <name>_<version>.xml files")
set(VANTOR_GAME_NAME "Kelto" CACHE STRING "The game's name as players read it in messages and titles")
set(VANTOR_DOWNLOAD_HOST "download.vantor.example" CACHE STRING
    "Host (optionally host:port) of the download server used by UPDATE_URL and TEST_NETWORK_URL")
set(VANTOR_GAME_SITE_HOST "www.kelto.example" CACHE STRING "Host of the game's web site")
set(VANTOR_GAME_SITE_JA_HOST "jp.kelto.example" CACHE STRING "Host of the game's Japanese web site")
set(VANTOR_PARTNER_SITE_RU_HOST "kelto.partner-ru.example" CACHE STRING "Host of the game's Russian partner web site")
set(VANTOR_MAKER_SITE_HOST "www.orvane.example" CACHE STRING "Host of the maker's web site")
set(VANTOR_SUPPORT_SITE_HOST "support.orvane.example" CACHE STRING "Host of the maker's support site (help pages)")
set(VANTOR_DOWNLOAD_SCHEME "http" CACHE STRING
    "Scheme of every built-in address (update server, news, support, help pages): http or https")
set_property(CACHE VANTOR_DOWNLOAD_SCHEME PROPERTY STRINGS http https)
set(VANTOR_CA_FILE "" CACHE FILEPATH
    "Absolute path, on the players' machines, of the PEM certificates HTTPS servers must chain to, in place of the system's store; empty: the system's store")
set(VANTOR_SCRAMBLE_KEY "Vantor placeholder scrambling key 0123456789 ABCDE" CACHE STRING
    "50 characters (ASCII letters, digits, spaces) that scramble the stored proxy password; never change it for a shipped game")
set(VANTOR_SIGNING_PUBLIC_KEY "" CACHE STRING
    "Publisher's Ed25519 public key, the base64 line of a minisign public key; empty: no downloaded program is ever run")
option(VANTOR_SIGNED_UPDATES
  "Trust nothing from the update server that the publisher key did not sign: definitions, lists, filters and archives (needs VANTOR_SIGNING_PUBLIC_KEY)"
  OFF)
# Windows Installer codes of the AIR runtime check: the game's own product,
# under which a shipped runtime copy is registered, and the runtime's.
set(VANTOR_GAME_PRODUCT_CODE "{895E4618-7B93-4964-A88D-01DBCAF1F821}" CACHE STRING
    "Windows Installer product code of the game, under which a shipped AIR runtime copy is registered")
set(VANTOR_AIR_2_0_PRODUCT_CODE "{98B81D2E-B42A-4D48-974F-2670BFE759B9}" CACHE STRING
    "Windows Installer product code of the AIR 2.0 runtime")
set(VANTOR_AIR_1_5_PRODUCT_CODE "{F9E7CB16-EC66-45B0-8A65-F2CEBB2837E2}" CACHE STRING
    "Windows Installer product code of the AIR 1.5 runtime")
set(VANTOR_AIR_COMPONENT_CODE "{2E7B73BA-DBFB-459B-A153-EDBE66F5AC0F}" CACHE STRING
    "Windows Installer component code of the AIR runtime's library (the same for both versions)")

# CMake's expressions have no counted repetition: spell the digits out.
string(REPEAT "[0-9A-Fa-f]" 4 _hex4)
string(REPEAT "[0-9A-Fa-f]" 8 _hex8)
string(REPEAT "[0-9A-Fa-f]" 12 _hex12)
foreach(_code VANTOR_GAME_PRODUCT_CODE VANTOR_AIR_2_0_PRODUCT_CODE VANTOR_AIR_1_5_PRODUCT_CODE
              VANTOR_AIR_COMPONENT_CODE)
  if(NOT "${${_code}}" MATCHES "^{${_hex8}-${_hex4}-${_hex4}-${_hex4}-${_hex12}}$")
    message(FATAL_ERROR "${_code} must be a braced code such as {12345678-9ABC-DEF0-1234-56789ABCDEF0} (got '${${_code}}')")
  endif()
endforeach()

foreach(_host VANTOR_DOWNLOAD_HOST VANTOR_GAME_SITE_HOST VANTOR_GAME_SITE_JA_HOST
              VANTOR_PARTNER_SITE_RU_HOST VANTOR_MAKER_SITE_HOST VANTOR_SUPPORT_SITE_HOST)
  if(NOT "${${_host}}" MATCHES "^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]+)?$")
    message(FATAL_ERROR "${_host} must be a host name or address, optionally with :port (got '${${_host}}')")
  endif()
endforeach()

if(NOT "${VANTOR_DOWNLOAD_SCHEME}" MATCHES "^(http|https)$")
  message(FATAL_ERROR "VANTOR_DOWNLOAD_SCHEME must be http or https, in lower case (got '${VANTOR_DOWNLOAD_SCHEME}')")
endif()

# The internal name is one element of addresses and file names.
if(NOT "${VANTOR_GAME_INTERNAL_NAME}" MATCHES "^[A-Za-z0-9_-][A-Za-z0-9._-]*$")
  message(FATAL_ERROR "VANTOR_GAME_INTERNAL_NAME must be letters, digits, '_', '-' or '.', not starting with '.', "
                      "as project.xml's game (got '${VANTOR_GAME_INTERNAL_NAME}')")
endif()
# The display name stays one line of one C string; any other UTF-8 text is fine.
set(_controls "")
foreach(_code RANGE 1 31)
  string(ASCII ${_code} _control)
  string(APPEND _controls "${_control}")
endforeach()
string(FIND "${VANTOR_GAME_NAME}" "\"" _quote)
string(FIND "${VANTOR_GAME_NAME}" "\\" _backslash)
if("${VANTOR_GAME_NAME}" STREQUAL "" OR NOT _quote EQUAL -1 OR NOT _backslash EQUAL -1
   OR "${VANTOR_GAME_NAME}" MATCHES "[${_controls}]")
  message(FATAL_ERROR "VANTOR_GAME_NAME must be a name without quotes, backslashes or line breaks (got '${VANTOR_GAME_NAME}')")
endif()

# The certificates' path is read where Vantor runs, not here, so it need not
# exist on the build machine; it must not depend on the working directory and
# must stay one C string without escapes.
string(FIND "${VANTOR_CA_FILE}" "\"" _quote)
string(FIND "${VANTOR_CA_FILE}" "\\" _backslash)
if(NOT "${VANTOR_CA_FILE}" STREQUAL ""
   AND (NOT "${VANTOR_CA_FILE}" MATCHES "^(/|[A-Za-z]:/)" OR NOT _quote EQUAL -1 OR NOT _backslash EQUAL -1
        OR "${VANTOR_CA_FILE}" MATCHES "[${_controls}]"))
  message(FATAL_ERROR "VANTOR_CA_FILE must be empty or an absolute path with forward slashes (/etc/... or "
                      "C:/...), without quotes or line breaks (got '${VANTOR_CA_FILE}')")
endif()

string(LENGTH "${VANTOR_SCRAMBLE_KEY}" _key_length)
if(NOT _key_length EQUAL 50 OR NOT "${VANTOR_SCRAMBLE_KEY}" MATCHES "^[A-Za-z0-9 ]+$")
  message(FATAL_ERROR "VANTOR_SCRAMBLE_KEY must be exactly 50 ASCII letters, digits or spaces (got ${_key_length} characters)")
endif()

if(NOT "${VANTOR_SIGNING_PUBLIC_KEY}" MATCHES "^[A-Za-z0-9+/=]*$")
  message(FATAL_ERROR "VANTOR_SIGNING_PUBLIC_KEY must be the base64 line of a minisign public key")
endif()

if(VANTOR_SIGNED_UPDATES AND "${VANTOR_SIGNING_PUBLIC_KEY}" STREQUAL "")
  message(FATAL_ERROR "VANTOR_SIGNED_UPDATES needs the publisher key: set VANTOR_SIGNING_PUBLIC_KEY")
endif()
if(VANTOR_SIGNED_UPDATES)
  set(VANTOR_SIGNED_UPDATES_VALUE 1)
else()
  set(VANTOR_SIGNED_UPDATES_VALUE 0)
endif()

# Constants of the build target.
if(WIN32)
  set(VANTOR_OS_NAME "WINDOWS")
  set(VANTOR_SYSTEM_NAME "Windows")
  set(VANTOR_EXE_SUFFIX ".exe")
elseif(APPLE)
  set(VANTOR_OS_NAME "MACOS")
  set(VANTOR_SYSTEM_NAME "MacOS")
  set(VANTOR_EXE_SUFFIX "")
else()
  set(VANTOR_OS_NAME "LINUX")
  set(VANTOR_SYSTEM_NAME "Linux")
  set(VANTOR_EXE_SUFFIX "")
endif()

# Renders <vantor/BuildSettings.h> under directory. Extra arguments are
# NAME VALUE pairs that replace a setting in this rendering only: the tests
# build the program once more for another game this way.
function(vantor_render_build_settings directory)
  set(overrides ${ARGN})
  while(overrides)
    list(POP_FRONT overrides _name _value)
    set(${_name} "${_value}")
  endwhile()
  configure_file("${CMAKE_SOURCE_DIR}/src/core/BuildSettings.h.in" "${directory}/vantor/BuildSettings.h" @ONLY)
endfunction()

set(VANTOR_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
vantor_render_build_settings("${VANTOR_GENERATED_DIR}")
