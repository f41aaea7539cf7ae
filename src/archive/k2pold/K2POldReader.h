#pragma once

#include "archive/ArchiveReader.h"

namespace Vantor {

// Placeholder: public interface only, the rest comes with the reader.
class K2POldReader : public ArchiveReader {
public:
    K2POldReader();
    ~K2POldReader() override;
    bool open(const boost::filesystem::path& path) override;
    bool close() override;
    ArchiveEntry nextEntry() override;
    ArchiveEntry findEntry(const std::wstring& name) override;
    int read(char* buffer, int offset, int maxBytes) override;
};

} // namespace Vantor
