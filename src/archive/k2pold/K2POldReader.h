#pragma once

#include "archive/ArchiveReader.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace Vantor {

// Reads game archives of the older K2P layout: an int32 index offset, the
// entries' bytes, then index records (name, absolute offset, length) up to
// the end of the file. Entries are walked in the order of their names'
// 16-bit code units, whatever their order in the file.
class K2POldReader : public ArchiveReader {
public:
    K2POldReader();
    ~K2POldReader() override;
    K2POldReader(const K2POldReader&) = delete;
    K2POldReader& operator=(const K2POldReader&) = delete;

    bool open(const boost::filesystem::path& path) override;
    bool close() override;
    ArchiveEntry nextEntry() override;
    ArchiveEntry findEntry(const std::wstring& name) override;
    int read(char* buffer, int offset, int maxBytes) override;

private:
    struct Record {
        std::wstring name;
        int32_t offset = 0;
        int32_t length = 0;
    };
    // Keyed by the name as 16-bit code units, the order the format sorts by
    // even where wchar_t is 32 bits wide.
    using Entries = std::map<std::u16string, Record>;

    bool readIndex(int64_t fileSize);
    bool readRecords(std::string& index, int64_t fileSize);
    bool readAt(int64_t offset, char* destination, int64_t count, int64_t& bytesRead);
    void forgetEntries();
    void forgetCurrentEntry();

    std::unique_ptr<std::ifstream> file_;
    Entries entries_;
    int32_t entryCount_ = 0;
    Entries::const_iterator cursor_;
    int64_t currentStart_ = -1;
    int64_t currentLength_ = -1;
    int64_t currentPosition_ = -1;
};

} // namespace Vantor
