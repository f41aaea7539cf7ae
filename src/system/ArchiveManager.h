#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>

namespace Vantor {

// Follows an extraction. Called on the extracting thread.
class ArchiveUncompressionListener {
public:
    virtual ~ArchiveUncompressionListener() = default;
    // entryIndex counts file entries only, from 0; entryCount is the number
    // of entries the archive announces, directories included; bytesWritten is
    // the running total over all entries since the call began, held at
    // INT_MAX once it no longer fits.
    virtual void onUncompressionProgress(int entryIndex, int entryCount, int bytesWritten) = 0;
};

// Unpacks zip archives (stored and deflated entries, zip64 included).
class ArchiveManager {
public:
    // The unit of copying, of progress checks and of interruption points
    // while a listener is given.
    static constexpr size_t kChunkSize = 8192;

    // Writes every file entry below outputDirectory, which must exist and
    // must not be a symbolic link, creating the missing parent directories; directory entries themselves
    // are not created. Entry names are UTF-8, '\' counts as a separator.
    //
    // Before anything is written the whole catalogue is checked: a name that
    // is absolute, has a drive or root part, contains a ".." element, is not
    // valid UTF-8, or would be written through an existing symbolic link that
    // leads outside outputDirectory refuses the archive (false, an ERROR line
    // naming the entry). A corrupt archive gives false and an ERROR line;
    // files written before the damage was found stay.
    //
    // sizeHint (the expected uncompressed size) only sets how often the
    // listener hears of progress: about 480 times over sizeHint bytes, at
    // most every 1024 bytes; after every chunk when sizeHint < 1.
    //
    // With a listener, a thread interruption requested on the calling thread
    // leaves as boost::thread_interrupted at the next chunk.
    static bool uncompress(const boost::filesystem::path& archivePath,
                           const boost::filesystem::path& outputDirectory,
                           ArchiveUncompressionListener* listener, int32_t sizeHint);
};

} // namespace Vantor
