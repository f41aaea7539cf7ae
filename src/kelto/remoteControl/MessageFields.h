#pragma once

#include "io/ByteBuffer.h"
#include "kelto/remoteControl/PartInformation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::KeltoRemoteControl {

// The field encodings of the remote-control messages, one overload per field
// type, so that the generated message classes read and write every field the
// same way. The buffers are big-endian; a read past the payload throws a
// BufferException.
void putField(io::ByteBuffer& buffer, uint8_t value);
void putField(io::ByteBuffer& buffer, uint16_t value);
void putField(io::ByteBuffer& buffer, float value);
void putField(io::ByteBuffer& buffer, const std::string& value);
void putField(io::ByteBuffer& buffer, const PartInformation& value);
// A u16 count, then the records; more than 65535 records cannot be told.
void putField(io::ByteBuffer& buffer, const std::vector<PartInformation>& value);

void getField(io::ByteBuffer& buffer, uint8_t& value);
void getField(io::ByteBuffer& buffer, uint16_t& value);
void getField(io::ByteBuffer& buffer, float& value);
void getField(io::ByteBuffer& buffer, std::string& value);
void getField(io::ByteBuffer& buffer, PartInformation& value);
void getField(io::ByteBuffer& buffer, std::vector<PartInformation>& value);

} // namespace Vantor::KeltoRemoteControl
