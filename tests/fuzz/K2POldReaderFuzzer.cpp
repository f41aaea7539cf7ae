// Any bytes as an older-layout game archive: opening must never crash or
// read outside the file, and an archive that opens must hand out every
// entry whole, no more and no less, in the order of the names' 16-bit units.
#include "FuzzSupport.h"

#include "archive/k2pold/K2POldReader.h"
#include "core/TextConversion.h"

#include <boost/filesystem/fstream.hpp>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Vantor;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

boost::filesystem::path writeScratch(const uint8_t* data, size_t size)
{
    const auto path = fuzz::scratchDirectory() / "input.k2p";
    boost::filesystem::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    check(!file.fail());
    return path;
}

// Reads the current entry in chunks of varying size; the total it got.
int64_t readWhole(K2POldReader& reader, int32_t size)
{
    static char buffer[4096 + 16];
    int64_t total = 0;
    for (int round = 0;; ++round) {
        const int maxBytes = round % 3 == 0 ? 4096 : 1 + round % 13;
        const int got = reader.read(buffer, 16, maxBytes);
        check(got >= 0 && got <= maxBytes);
        if (got == 0)
            break;
        total += got;
        check(total <= size);
    }
    return total;
}

void walk(K2POldReader& reader, size_t fileSize)
{
    std::vector<std::pair<std::wstring, int32_t>> seen;
    std::string previous;
    for (ArchiveEntry entry = reader.nextEntry(); entry.valid; entry = reader.nextEntry()) {
        check(entry.size >= 0 && static_cast<size_t>(entry.size) <= fileSize);
        // UTF-8 of 16-bit units sorts as the units do.
        const std::string key = wideToUtf8(entry.name);
        check(seen.empty() || previous < key);
        previous = key;
        check(readWhole(reader, entry.size) == entry.size);
        seen.emplace_back(entry.name, entry.size);
        // Every record is at least a length, an offset and a size.
        check(seen.size() <= fileSize / 10);
    }
    check(reader.read(nullptr, 0, 16) == 0);

    for (size_t i = 0; i < seen.size() && i < 4; ++i) {
        const auto& [name, size] = seen[seen.size() - 1 - i];
        const ArchiveEntry found = reader.findEntry(name);
        check(found.valid && found.name == name && found.size == size);
        check(readWhole(reader, size) == size);
    }
    reader.findEntry(L"data/unknown.bin");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzz::quietLogging(), true);
    (void)ready;

    K2POldReader reader;
    if (!reader.open(writeScratch(data, size))) {
        check(!reader.nextEntry().valid);
        check(!reader.findEntry(L"a").valid);
        char byte;
        check(reader.read(&byte, 0, 1) == 0);
        check(!reader.close());
        return 0;
    }
    walk(reader, size);
    check(reader.close());
    return 0;
}
