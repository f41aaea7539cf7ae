#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Vantor {

// Follows a long checksum. Called on the computing thread.
class CheckSumListener {
public:
    virtual ~CheckSumListener() = default;
    virtual void onChecksumProgress(uint32_t bytesDone, uint32_t totalBytes) = 0;
};

// The zip CRC-32 (IEEE 802.3, reflected, initial and final value 0xFFFFFFFF)
// of files, as the update server publishes it for every archive.
class CheckSumToolkit {
public:
    // The unit of work between two interruption points and two progress
    // checks. Reads are larger; they are walked in blocks of this size.
    static constexpr size_t kBlockSize = 4096;

    // 0 when the file cannot be opened or read, which callers cannot tell
    // from a real CRC of 0: they only compare it with the expected value.
    // A thread interruption requested on the calling thread ends the
    // computation at the next block with boost::thread_interrupted.
    static uint32_t computeFileCrc(const boost::filesystem::path& path, CheckSumListener* listener = nullptr);
    // The same pass, also handing every byte read, in order, to alsoRead: a
    // second digest of a large file costs no second reading of it.
    using ReadObserver = std::function<void(const char* data, size_t size)>;
    static uint32_t computeFileCrc(const boost::filesystem::path& path, CheckSumListener* listener,
                                   const ReadObserver& alsoRead);
    static bool checkFileCrc(const boost::filesystem::path& path, uint32_t expected,
                             CheckSumListener* listener = nullptr);

    // Upper-case hexadecimal, left-padded with '0' to width characters;
    // a width of -1 means no padding.
    static std::string crcToString(uint32_t value, int width = 8);
};

} // namespace Vantor
