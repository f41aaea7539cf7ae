# Turns the message table into the C++ message classes of the remote-control
# protocol: one header per message, plus one header and one source for the
# whole set. Run by RemoteControlMessages.cmake as
#   cmake -DTABLE=<table> -DOUTPUT_DIR=<dir> -P GenerateRemoteControlMessages.cmake
# Everything written to OUTPUT_DIR is generated; nothing there is edited by hand.

cmake_minimum_required(VERSION 3.22)

foreach(_required TABLE OUTPUT_DIR)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "GenerateRemoteControlMessages.cmake needs -D${_required}=...")
  endif()
endforeach()

set(_banner "// Generated from RemoteControlMessages.table by GenerateRemoteControlMessages.cmake: do not edit.")

# The C++ type of each field type of the table.
set(_type_u8 "uint8_t")
set(_type_u16 "uint16_t")
set(_type_float "float")
set(_type_utf "std::string")
set(_type_part "PartInformation")
set(_type_parts "std::vector<PartInformation>")

function(_check_identifier text what where)
  if(NOT text MATCHES "^[A-Za-z][A-Za-z0-9]*$")
    message(FATAL_ERROR "${where}: ${what} \"${text}\" is not a plain identifier")
  endif()
endfunction()

# Reads the table into _messages (names) and, per message, _id_<name>,
# _direction_<name>, _fields_<name> (field names) and _ftype_<name>_<field>.
file(STRINGS "${TABLE}" _lines)
set(_messages)
set(_ids)
set(_line_number 0)
foreach(_line IN LISTS _lines)
  math(EXPR _line_number "${_line_number} + 1")
  set(_where "${TABLE}:${_line_number}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _words "${_line}")
  list(LENGTH _words _count)
  if(_count LESS 3)
    message(FATAL_ERROR "${_where}: expected a name, an identifier and a direction")
  endif()
  list(GET _words 0 _name)
  list(GET _words 1 _id)
  list(GET _words 2 _direction)
  _check_identifier("${_name}" "message name" "${_where}")
  if(NOT _id MATCHES "^[0-9]+$" OR _id GREATER 16383)
    message(FATAL_ERROR "${_where}: identifier \"${_id}\" is not a number from 0 to 16383")
  endif()
  if(NOT _direction MATCHES "^(input|output)$")
    message(FATAL_ERROR "${_where}: direction \"${_direction}\" is neither input nor output")
  endif()
  if(_name IN_LIST _messages)
    message(FATAL_ERROR "${_where}: message ${_name} listed twice")
  endif()
  if(_id IN_LIST _ids)
    message(FATAL_ERROR "${_where}: identifier ${_id} used twice")
  endif()
  list(APPEND _messages ${_name})
  list(APPEND _ids ${_id})
  set(_id_${_name} ${_id})
  set(_direction_${_name} ${_direction})
  set(_fields_${_name})
  if(_count GREATER 3)
    list(SUBLIST _words 3 -1 _field_words)
    foreach(_field_word IN LISTS _field_words)
      if(NOT _field_word MATCHES "^([A-Za-z][A-Za-z0-9]*):([a-z0-9]+)$")
        message(FATAL_ERROR "${_where}: field \"${_field_word}\" is not name:type")
      endif()
      set(_field ${CMAKE_MATCH_1})
      set(_ftype ${CMAKE_MATCH_2})
      if(NOT DEFINED _type_${_ftype})
        message(FATAL_ERROR "${_where}: unknown field type \"${_ftype}\"")
      endif()
      if(_field IN_LIST _fields_${_name})
        message(FATAL_ERROR "${_where}: field ${_field} listed twice")
      endif()
      list(APPEND _fields_${_name} ${_field})
      set(_ftype_${_name}_${_field} ${_ftype})
    endforeach()
  endif()
endforeach()

if(NOT _messages)
  message(FATAL_ERROR "${TABLE}: no message")
endif()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# One header per message class.
foreach(_name IN LISTS _messages)
  set(_id ${_id_${_name}})
  if(_direction_${_name} STREQUAL "input")
    set(_base "io::InputMessage")
  else()
    set(_base "io::OutputMessage")
  endif()

  set(_params)
  set(_inits)
  set(_getters)
  set(_members)
  set(_nfields 0)
  foreach(_field IN LISTS _fields_${_name})
    set(_cpp "${_type_${_ftype_${_name}_${_field}}}")
    list(APPEND _params "${_cpp} ${_field}")
    string(APPEND _inits ", ${_field}_(std::move(${_field}))")
    string(APPEND _getters "    const ${_cpp}& ${_field}() const { return ${_field}_; }\n")
    string(APPEND _members "    ${_cpp} ${_field}_{};\n")
    math(EXPR _nfields "${_nfields} + 1")
  endforeach()
  list(JOIN _params ", " _params)

  set(_h "${_banner}\n#pragma once\n\n")
  string(APPEND _h "#include \"io/ByteBuffer.h\"\n#include \"io/ProtocolMessage.h\"\n")
  string(APPEND _h "#include \"kelto/remoteControl/PartInformation.h\"\n\n")
  string(APPEND _h "#include <cstdint>\n#include <memory>\n#include <string>\n#include <utility>\n#include <vector>\n\n")
  string(APPEND _h "namespace Vantor::KeltoRemoteControl {\n\n")
  string(APPEND _h "class ${_name} : public ${_base} {\npublic:\n")
  string(APPEND _h "    static constexpr uint16_t kId = ${_id};\n\n")
  string(APPEND _h "    ${_name}() : ${_base}(kId) {}\n")
  if(_nfields GREATER 0)
    if(_nfields EQUAL 1)
      set(_explicit "explicit ")
    else()
      set(_explicit "")
    endif()
    string(APPEND _h "    ${_explicit}${_name}(${_params}) : ${_base}(kId)${_inits} {}\n")
  endif()
  string(APPEND _h "\n    std::wstring toString() const override;\n")
  if(_direction_${_name} STREQUAL "output")
    string(APPEND _h "    bool serialize(io::ByteBuffer& buffer) const override;\n")
  else()
    string(APPEND _h "    // The factory's creator: the message decoded from its payload, or\n")
    string(APPEND _h "    // nothing when the identifier is not this class's.\n")
    string(APPEND _h "    static std::shared_ptr<io::InputMessage> create(uint16_t id, const uint8_t* payload, uint32_t length);\n")
  endif()
  string(APPEND _h "    // The fields in wire order.\n")
  string(APPEND _h "    void writePayload(io::ByteBuffer& buffer) const;\n")
  string(APPEND _h "    // Throws a BufferException when the payload is too short.\n")
  string(APPEND _h "    static std::shared_ptr<${_name}> readPayload(io::ByteBuffer& buffer);\n")
  if(_nfields GREATER 0)
    string(APPEND _h "\n${_getters}\nprivate:\n${_members}")
  endif()
  string(APPEND _h "};\n\n} // namespace Vantor::KeltoRemoteControl\n")
  file(WRITE "${OUTPUT_DIR}/${_name}.h" "${_h}")
endforeach()

# The header of the whole set.
set(_h "${_banner}\n#pragma once\n\n")
foreach(_name IN LISTS _messages)
  string(APPEND _h "#include \"kelto/remoteControl/generated/${_name}.h\"\n")
endforeach()
string(APPEND _h [=[

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Vantor::KeltoRemoteControl {

using MessageCreator = std::shared_ptr<io::InputMessage> (*)(uint16_t id, const uint8_t* payload, uint32_t length);

// Every input message: its identifier and its creator.
const std::vector<std::pair<uint16_t, MessageCreator>>& inputMessageCreators();

// Any message of the protocol, either direction, decoded from its payload:
// what the game's side of a connection reads. Nothing for an identifier the
// protocol does not define; a payload too short throws a BufferException.
std::shared_ptr<io::ProtocolMessage> decodeMessage(uint16_t id, const uint8_t* payload, uint32_t length);

// The payload of any message of the protocol; false for an unknown class.
bool writeMessagePayload(const io::ProtocolMessage& message, io::ByteBuffer& buffer);

} // namespace Vantor::KeltoRemoteControl
]=])
file(WRITE "${OUTPUT_DIR}/RemoteControlMessages.h" "${_h}")

# The source of the whole set.
set(_c "${_banner}\n#include \"kelto/remoteControl/generated/RemoteControlMessages.h\"\n\n")
string(APPEND _c "#include \"core/config/Logger.h\"\n#include \"kelto/remoteControl/MessageFields.h\"\n\n")
string(APPEND _c "namespace Vantor::KeltoRemoteControl {\n")
set(_creators)
set(_decoders)
set(_writers)
foreach(_name IN LISTS _messages)
  set(_id ${_id_${_name}})
  if(_direction_${_name} STREQUAL "input")
    set(_side "InputProtocol")
  else()
    set(_side "OutputProtocol")
  endif()
  string(APPEND _c "\nstd::wstring ${_name}::toString() const\n{\n")
  string(APPEND _c "    return L\"${_side}::{${_name} Message. Id : ${_id}}\";\n}\n")

  string(APPEND _c "\nvoid ${_name}::writePayload([[maybe_unused]] io::ByteBuffer& buffer) const\n{\n")
  foreach(_field IN LISTS _fields_${_name})
    string(APPEND _c "    putField(buffer, ${_field}_);\n")
  endforeach()
  string(APPEND _c "}\n")

  string(APPEND _c "\nstd::shared_ptr<${_name}> ${_name}::readPayload([[maybe_unused]] io::ByteBuffer& buffer)\n{\n")
  string(APPEND _c "    auto message = std::make_shared<${_name}>();\n")
  foreach(_field IN LISTS _fields_${_name})
    string(APPEND _c "    getField(buffer, message->${_field}_);\n")
  endforeach()
  string(APPEND _c "    return message;\n}\n")

  if(_direction_${_name} STREQUAL "output")
    string(APPEND _c "\nbool ${_name}::serialize(io::ByteBuffer& buffer) const\n{\n")
    string(APPEND _c "    writePayload(buffer);\n    return true;\n}\n")
  else()
    string(APPEND _c "\nstd::shared_ptr<io::InputMessage> ${_name}::create(uint16_t id, const uint8_t* payload, uint32_t length)\n{\n")
    string(APPEND _c "    if (id != kId) {\n")
    string(APPEND _c "        LOG_ERROR(L\"CONCEPTION ERROR ${_name} !!! ID of received message : %i. ID of unserializing class : ${_id}\",\n")
    string(APPEND _c "                  static_cast<int>(id));\n        return nullptr;\n    }\n")
    if(_fields_${_name})
      string(APPEND _c "    // Only read: the caller's bytes are wrapped, not copied.\n")
      string(APPEND _c "    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, const_cast<uint8_t*>(payload), length, true);\n")
      string(APPEND _c "    return readPayload(buffer);\n}\n")
    else()
      string(APPEND _c "    (void)payload;\n    if (length != 0)\n")
      string(APPEND _c "        LOG_ERROR(L\"CONCEPTION ERROR ${_name} !!! Dta present for a message without content (size=%i)\",\n")
      string(APPEND _c "                  static_cast<int>(length));\n")
      string(APPEND _c "    return std::make_shared<${_name}>();\n}\n")
    endif()
    string(APPEND _creators "        {${_name}::kId, &${_name}::create},\n")
  endif()
  string(APPEND _decoders "    case ${_name}::kId:\n        return ${_name}::readPayload(buffer);\n")
  string(APPEND _writers "    case ${_name}::kId:\n        static_cast<const ${_name}&>(message).writePayload(buffer);\n        return true;\n")
endforeach()

string(APPEND _c "\nconst std::vector<std::pair<uint16_t, MessageCreator>>& inputMessageCreators()\n{\n")
string(APPEND _c "    static const std::vector<std::pair<uint16_t, MessageCreator>> creators{\n${_creators}    };\n")
string(APPEND _c "    return creators;\n}\n")

string(APPEND _c "\nstd::shared_ptr<io::ProtocolMessage> decodeMessage(uint16_t id, const uint8_t* payload, uint32_t length)\n{\n")
string(APPEND _c "    io::ByteBuffer buffer(io::ORDER_BIG_ENDIAN, const_cast<uint8_t*>(payload), length, true);\n")
string(APPEND _c "    switch (id) {\n${_decoders}    default:\n        return nullptr;\n    }\n}\n")

string(APPEND _c "\nbool writeMessagePayload(const io::ProtocolMessage& message, io::ByteBuffer& buffer)\n{\n")
string(APPEND _c "    // The identifier names the class: each class has its own.\n")
string(APPEND _c "    switch (message.getId()) {\n${_writers}    default:\n        return false;\n    }\n}\n")
string(APPEND _c "\n} // namespace Vantor::KeltoRemoteControl\n")
file(WRITE "${OUTPUT_DIR}/RemoteControlMessages.cpp" "${_c}")
