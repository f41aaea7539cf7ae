#pragma once

#include "system/hardwareInfos/HardwareInformation.h"

#include <string>
#include <string_view>

namespace Vantor {

// Standard alphabet; the last partial group is filled with zero bits to a
// whole character and no "=" follows, because the game reads the text as
// one command-line token.
std::string base64WithoutPadding(std::string_view bytes);

// "KEY:value\n" for every entry in key order, except "MAC_ADDRESS", which
// never leaves the machine.
std::string sysinfosText(const HardwareEntries& entries);

// "--sysinfos=" followed by the encoded text.
std::wstring sysinfosArgument(const HardwareEntries& entries);

} // namespace Vantor
