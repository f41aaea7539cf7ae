#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Values written as text in the XML documents the program reads (update
// definitions, install manifests): shared by every reader of them.
namespace Vantor::EncodedText {

// Most significant digit first; a character that is not a hexadecimal digit
// counts as 0, and digits beyond eight shift the first ones out.
uint32_t parseHexadecimal(std::string_view text);

// The standard alphabet; any other character, padding included, is skipped
// and bits left over at the end are dropped.
std::string decodeBase64(std::string_view text);

} // namespace Vantor::EncodedText
