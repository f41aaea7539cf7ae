#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Vantor::test {

// Bytes with a chosen zip CRC-32: the last four bytes are replaced so that
// the whole has that CRC. CRC-32 is linear, so four chosen bytes always
// suffice; this is what an attacker does to pass a CRC check with bytes of
// their own.
inline std::string withCrc(std::string bytes, uint32_t wanted)
{
    if (bytes.size() < 4)
        throw std::invalid_argument("at least four bytes are needed to set a CRC");
    const z_crc_t* table = get_crc_table();
    // Walk the register back from the wanted final value over four steps;
    // each table entry has a top byte of its own, which names the step.
    uint32_t state = ~wanted;
    for (int step = 0; step < 4; ++step) {
        uint32_t index = 0;
        while ((table[index] >> 24) != (state >> 24))
            ++index;
        state = ((state ^ static_cast<uint32_t>(table[index])) << 8) | index;
    }
    const size_t prefix = bytes.size() - 4;
    const uint32_t before =
        ~static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(prefix)));
    const uint32_t patch = before ^ state;
    for (int i = 0; i < 4; ++i)
        bytes[prefix + static_cast<size_t>(i)] = static_cast<char>((patch >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace Vantor::test
