#pragma once

#include "io/ByteBuffer.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vantor {

class OwnFile;

// Writes a game archive in the current K2P layout: a two-byte header, the
// entries' bytes one after another, then the index, the properties and a
// footer of six offsets and counts. Entries are written as they come; the
// tables are kept in memory and written by close().
class K2PWriter {
public:
    K2PWriter();
    virtual ~K2PWriter();
    K2PWriter(const K2PWriter&) = delete;
    K2PWriter& operator=(const K2PWriter&) = delete;

    bool open(const boost::filesystem::path& path, bool overwrite);
    bool beginEntry(const std::wstring& name);
    bool writeData(const char* bytes, size_t count);
    bool endEntry();
    bool addProperty(const std::wstring& key, const std::wstring& value);
    bool close();

    // Every offset and size of the format is a signed 32-bit number, so no
    // byte may land beyond this file position.
    static constexpr int64_t kMaximumFilePosition = INT32_MAX;

protected:
    // Lets tests reach the offset limit without writing gigabytes.
    explicit K2PWriter(int64_t maximumFilePosition);

private:
    enum State : int {
        STATE_CONSTRUCTED = 0,
        STATE_OPENED = 1,
        STATE_HEADER_WRITTEN = 2,
        STATE_IN_ENTRY = 3,
        STATE_ENTRY_ENDED = 4,
        STATE_INDEX_WRITTEN = 5,
        STATE_PROPERTIES_WRITTEN = 6,
        STATE_FOOTER_WRITTEN = 7,
        STATE_CLOSED = 8,
    };

    bool removePrevious(const boost::filesystem::path& path);
    bool writeHeader();
    bool writeIndex();
    bool writeProperties();
    bool writeFooter();
    // Writes the bytes held by the table; false (logged) on a short write.
    bool writeTable(const io::ByteBuffer& table);
    bool writeBytes(const char* bytes, size_t count);
    bool fitsFormat(int64_t bytesToAdd) const;
    bool badSequence() const;

    std::unique_ptr<OwnFile> file_;
    io::ByteBuffer indexTable_;
    io::ByteBuffer propertyTable_;
    io::ByteBuffer footerTable_;
    int64_t entryLength_ = 0;
    int64_t position_ = 0;
    int64_t dataSize_ = 0;
    State state_ = STATE_CONSTRUCTED;
    int32_t entryCount_ = 0;
    int32_t propertyCount_ = 0;
    int64_t maximumFilePosition_;
};

} // namespace Vantor
