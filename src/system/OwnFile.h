#pragma once

#include "platform/OwnFiles.h"

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>

namespace Vantor {

// The one owner of a file the program writes at a name it chose itself,
// opened by the rule of platform/OwnFiles.h (never through a link), with a
// stream for the writers that want one. Nothing is logged here: the logger
// opens its own file this way.
class OwnFile {
public:
    explicit OwnFile(const boost::filesystem::path& path, platform::OwnFileOpening opening = {});
    ~OwnFile();
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Why the file did not open or a write, sync or close failed.
    const boost::system::error_code& error() const { return error_; }

    // Valid while the file is open; a failed write sets its badbit.
    std::ostream& stream() { return stream_; }
    // Gives the written bytes to the system and waits until they are on the disk.
    bool syncToDisk();
    // True when every byte written reached the system.
    bool close();

private:
    class Buffer : public std::streambuf {
    public:
        std::FILE* file = nullptr;
        // The system's reason for the first failed write, 0 while none failed.
        int writeError = 0;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;
        int sync() override;
    };

    void keepWriteError();

    std::FILE* file_ = nullptr;
    Buffer buffer_;
    std::ostream stream_{&buffer_};
    boost::system::error_code error_;
};

} // namespace Vantor
