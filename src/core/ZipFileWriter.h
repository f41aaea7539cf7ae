#pragma once

#include "core/ZipRecords.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Vantor {

// Writes a plain zip archive of whole in-memory entries: deflated at zlib's
// default level, UTF-8 names, the local time of writing as every entry's
// date. No zip64: the archives it makes are small reports.
//
// Never throws. The first failure (the file cannot be created or written, an
// entry too large for 32-bit fields) puts the writer in error for good; later
// calls do nothing and close() reports it.
class ZipFileWriter {
public:
    // Creates (truncating) the file at path.
    explicit ZipFileWriter(const boost::filesystem::path& path);
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    bool addEntry(const std::string& utf8Name, const std::string& bytes);
    // Writes the central directory and closes the file; true when nothing
    // failed since the file was created.
    bool close();

    bool failed() const { return failed_; }

private:
    void write(const std::string& bytes);

    std::ofstream file_;
    std::vector<ZipEntryRecord> entries_;
    uint64_t written_ = 0;
    bool failed_ = false;
    bool closed_ = false;
};

} // namespace Vantor
