#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>

namespace Vantor {

// Placeholder: public interface only, the rest comes with the writer.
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
};

} // namespace Vantor
