#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <fstream>
#include <ios>
#include <memory>

namespace Vantor::platform {

// Every file the program reads or writes by name opens here, so that any
// name it can spell opens: on Windows a narrow name goes through the ANSI
// code page and cannot name a file outside it, so the wide name is given to
// the system instead; on POSIX the native name is already the bytes.

// As the std::ifstream and std::ofstream constructors: std::ios::in (out) is
// always added to the mode; a file that did not open leaves the stream's
// failbit set and is_open() false.
std::ifstream openInputStream(const boost::filesystem::path& path, std::ios::openmode mode = std::ios::in);
std::ofstream openOutputStream(const boost::filesystem::path& path, std::ios::openmode mode = std::ios::out);

// For a buffer given its storage first (pubsetbuf only takes effect before
// the file is open): as std::filebuf::open, the buffer, or null on failure.
std::filebuf* openFileBuffer(std::filebuf& buffer, const boost::filesystem::path& path, std::ios::openmode mode);

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

// The file opened with a C stdio mode ("rb", "wb"...), null when it did not
// open (errno tells why).
CFile openCFile(const boost::filesystem::path& path, const char* mode);

} // namespace Vantor::platform
