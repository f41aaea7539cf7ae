#include "CheckSumToolkit.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <boost/thread/thread.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// zlib's crc32 computes the same zip CRC as boost::crc_32_type about eight
// times faster (slicing instead of one table lookup per byte).
//
// The file is read in pieces of many blocks so that a 4096-byte block costs
// no system call of its own; the blocks are then walked one by one, so that
// progress and interruption behave as with 4096-byte reads.
constexpr size_t kReadSize = 64 * CheckSumToolkit::kBlockSize;

// Progress about 400 times per file, at most once per block for small files.
constexpr uint64_t kNotificationsPerFile = 400;
constexpr uint64_t kMinimumNotificationStep = 1024;

} // namespace

uint32_t CheckSumToolkit::computeFileCrc(const fs::path& path, CheckSumListener* listener)
{
    return computeFileCrc(path, listener, ReadObserver());
}

uint32_t CheckSumToolkit::computeFileCrc(const fs::path& path, CheckSumListener* listener, const ReadObserver& alsoRead)
{
    std::ifstream file = platform::openInputStream(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        std::perror("error with this file");
        return 0;
    }

    // Read once the file is open, so that a missing file gives the C
    // library's line and nothing in the log. The step comes from the full
    // size: the 32-bit total handed to the listener would give a tiny step,
    // and a notification per block, for files just above a multiple of 4 GiB.
    uint64_t size = 0;
    uint64_t step = 0;
    if (listener) {
        size = FilesystemUtility::fileSize(path);
        step = std::max(size / kNotificationsPerFile, kMinimumNotificationStep);
    }

    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t bytesDone = 0;
    uint64_t sinceNotification = 0;
    while (!file.eof()) {
        file.read(buffer.get(), kReadSize);
        if (file.bad()) {
            LOG_ERROR(L"Error while reading data in %s", path.wstring());
            return 0;
        }
        const size_t count = static_cast<size_t>(file.gcount());
        if (alsoRead && count > 0)
            alsoRead(buffer.get(), count);
        for (size_t offset = 0; offset < count; offset += kBlockSize) {
            const size_t blockSize = std::min(kBlockSize, count - offset);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get() + offset), static_cast<uInt>(blockSize));
            boost::this_thread::interruption_point();
            if (!listener)
                continue;
            bytesDone += blockSize;
            sinceNotification += blockSize;
            if (sinceNotification > step) {
                listener->onChecksumProgress(static_cast<uint32_t>(bytesDone), static_cast<uint32_t>(size));
                sinceNotification = 0;
            }
        }
    }

    file.clear();
    file.close();
    if (file.fail())
        LOG_ERROR(L"Fail to close file");
    return static_cast<uint32_t>(crc);
}

bool CheckSumToolkit::checkFileCrc(const fs::path& path, uint32_t expected, CheckSumListener* listener)
{
    return computeFileCrc(path, listener) == expected;
}

std::string CheckSumToolkit::crcToString(uint32_t value, int width)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(value));
    std::string text(digits);
    if (width == -1)
        return text;
    const size_t wanted = width < 0 ? 0 : static_cast<size_t>(width);
    if (text.size() < wanted)
        text.insert(0, wanted - text.size(), '0');
    else if (text.size() > wanted)
        LOG_ERROR(L"CRC %s de taille %d, %d expecte", utf8ToWide(text), static_cast<int>(text.size()), width);
    return text;
}

} // namespace Vantor
