#include "system/ArchiveManager.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/FileStreams.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <wx/log.h>
#include <wx/stream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

// Without a listener nothing is reported or interrupted per chunk, so the
// copy uses larger pieces.
constexpr size_t kCopySize = 256 * 1024;
constexpr size_t kOutputBufferSize = 256 * 1024;

constexpr int kReportsPerSizeHint = 480;
constexpr int64_t kMinimumReportStep = 1024;

// As the kernel gives up on ELOOP.
constexpr int kMaximumLinksFollowed = 40;

constexpr uint32_t kLocalHeaderMagic = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kUtf8NameFlag = 0x0800;

// The archive for wxZipInputStream, opened through platform/FileStreams so
// that any path the program can spell opens (wx would convert the name with
// the locale's encoding), and seekable, so that wx reads the central
// directory.
class PathInputStream : public wxInputStream {
public:
    explicit PathInputStream(const fs::path& path)
    {
        file_.pubsetbuf(buffer_, sizeof buffer_);
        if (!platform::openFileBuffer(file_, path, std::ios::in | std::ios::binary))
            m_lasterror = wxSTREAM_READ_ERROR;
    }

    bool IsSeekable() const override { return true; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        std::streamsize count = 0;
        try {
            count = file_.sgetn(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        } catch (const std::exception&) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        if (count < 0)
            count = 0;
        if (static_cast<size_t>(count) < size)
            m_lasterror = wxSTREAM_EOF;
        return static_cast<size_t>(count);
    }

    wxFileOffset OnSysSeek(wxFileOffset position, wxSeekMode mode) override
    {
        const std::ios::seekdir direction = mode == wxFromStart     ? std::ios::beg
                                            : mode == wxFromCurrent ? std::ios::cur
                                                                    : std::ios::end;
        const std::streampos result = file_.pubseekoff(position, direction, std::ios::in);
        return result == std::streampos(std::streamoff(-1)) ? wxInvalidOffset : wxFileOffset(std::streamoff(result));
    }

    wxFileOffset OnSysTell() const override
    {
        const std::streampos result = file_.pubseekoff(0, std::ios::cur, std::ios::in);
        return result == std::streampos(std::streamoff(-1)) ? wxInvalidOffset : wxFileOffset(std::streamoff(result));
    }

private:
    mutable std::filebuf file_;
    char buffer_[64 * 1024];
};

uint16_t littleEndian16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(littleEndian16(bytes)) | static_cast<uint32_t>(littleEndian16(bytes + 2)) << 16;
}

struct StoredName {
    std::string bytes;
    bool utf8Flag = false;
};

// wx normalises entry names (it drops leading separators, for one), which
// would hide the very names that must be refused; the name is therefore read
// as stored, from the local header that wx itself reads the entry's data by.
std::optional<StoredName> readStoredName(std::istream& archive, wxFileOffset localHeaderOffset)
{
    unsigned char header[kLocalHeaderSize];
    archive.clear();
    archive.seekg(static_cast<std::streamoff>(localHeaderOffset));
    if (!archive.read(reinterpret_cast<char*>(header), sizeof header) || littleEndian32(header) != kLocalHeaderMagic)
        return std::nullopt;
    StoredName name;
    name.utf8Flag = (littleEndian16(header + 6) & kUtf8NameFlag) != 0;
    name.bytes.resize(littleEndian16(header + 26));
    if (!archive.read(name.bytes.data(), static_cast<std::streamsize>(name.bytes.size())))
        return std::nullopt;
    return name;
}

// Names are UTF-8 whether or not the archive says so: tools on every platform
// write their names that way now, and the local code page would make the
// same archive unpack differently from one machine to the next.
std::optional<std::wstring> decodedName(const StoredName& name)
{
    if (name.bytes.empty())
        return std::wstring();
    const wxString decoded(name.bytes.data(), wxConvUTF8, name.bytes.size());
    if (decoded.empty())
        return std::nullopt;
    return decoded.ToStdWstring();
}

bool isSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// The elements of a name that stays below the directory it is unpacked into,
// or nothing. '\' separates like '/', as written by Windows tools; a colon is
// a drive or, on Windows, an alternate data stream, so it is refused too.
std::optional<std::vector<std::wstring>> relativeElements(const std::wstring& name)
{
    if (name.empty() || isSeparator(name.front()) || name.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::vector<std::wstring> elements;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::wstring element = name.substr(start, end - start);
        if (element == L".." || element.find(L':') != std::wstring::npos)
            return std::nullopt;
        if (!element.empty() && element != L".")
            elements.push_back(element);
        start = end + 1;
    }
    return elements;
}

// Where a file written at root/elements really lands: every symbolic link
// met on the way, existing ones only, is followed as the system would.
// Nothing when the links loop.
std::optional<fs::path> landingPlace(const fs::path& root, const std::vector<std::wstring>& elements)
{
    std::deque<fs::path> pending(elements.begin(), elements.end());
    fs::path current = root;
    int linksFollowed = 0;
    while (!pending.empty()) {
        const fs::path element = pending.front();
        pending.pop_front();
        if (element.empty() || element == ".")
            continue;
        if (element == "..") {
            if (current.has_relative_path())
                current = current.parent_path();
            continue;
        }
        const fs::path next = current / element;
        boost::system::error_code error;
        if (!fs::is_symlink(fs::symlink_status(next, error))) {
            current = next;
            continue;
        }
        if (++linksFollowed > kMaximumLinksFollowed)
            return std::nullopt;
        const fs::path target = fs::read_symlink(next, error);
        if (error)
            return std::nullopt;
        if (target.is_absolute())
            current = target.root_path();
        const fs::path targetElements = target.relative_path();
        pending.insert(pending.begin(), targetElements.begin(), targetElements.end());
    }
    return current;
}

bool isStrictlyBelow(const fs::path& candidate, const fs::path& root)
{
    auto inner = candidate.begin();
    for (auto outer = root.begin(); outer != root.end(); ++outer, ++inner)
        if (inner == candidate.end() || *inner != *outer)
            return false;
    return inner != candidate.end();
}

// Programs packed on a Unix system keep their execute permission, so an
// installed program stays runnable; nothing else of the stored mode (set-id
// bits, write permissions for others) is taken from the archive.
void keepExecutableBits(const wxZipEntry& entry, const fs::path& target)
{
    if (!entry.IsMadeByUnix())
        return;
    const auto executable = static_cast<fs::perms>(entry.GetMode() & 0111);
    if (executable == fs::no_perms)
        return;
    boost::system::error_code error;
    fs::permissions(target, fs::add_perms | executable, error);
    if (error)
        LOG_WARN(L"Unable to make %s executable : %s", target.wstring(), utf8ToWide(error.message()));
}

struct PlannedEntry {
    std::unique_ptr<wxZipEntry> zipEntry;
    std::wstring name;
    bool directory = false;
    fs::path relativePath;
};

int saturatedInt(uint64_t value)
{
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

} // namespace

bool ArchiveManager::uncompress(const fs::path& archivePath, const fs::path& outputDirectory,
                                ArchiveUncompressionListener* listener, int32_t sizeHint)
{
    if (!FilesystemUtility::exists(archivePath)) {
        LOG_ERROR(L"Fichier a decompresser %s introuvable", archivePath.wstring());
        return false;
    }
    if (!FilesystemUtility::exists(outputDirectory)) {
        LOG_ERROR(L"Repertoire de sortie %s introuvable", outputDirectory.wstring());
        return false;
    }
    if (!FilesystemUtility::isDirectory(outputDirectory)) {
        LOG_ERROR(L"%s n'est pas un nom de repertoire valide", outputDirectory.wstring());
        return false;
    }
    // What the archive brings belongs where the directory's name says, not
    // wherever a link standing there leads.
    if (FilesystemUtility::isSymbolicLink(outputDirectory)) {
        LOG_ERROR(L"Output directory %s is a symbolic link : refused", outputDirectory.wstring());
        return false;
    }

    // wx reports damage through its own log, which in the program ends up in
    // a window of its own; the lines below say it in ours. Disabling is per
    // thread once wx is initialised.
    wxLogNull quietWx;

    boost::system::error_code error;
    const fs::path root = fs::canonical(outputDirectory, error);
    if (error) {
        LOG_ERROR(L"%s n'est pas un nom de repertoire valide", outputDirectory.wstring());
        return false;
    }

    PathInputStream archive(archivePath);
    wxZipInputStream zip(archive, wxConvUTF8);
    std::ifstream headers = platform::openInputStream(archivePath, std::ios::in | std::ios::binary);
    const auto unreadable = [&archivePath] {
        LOG_ERROR(L"Archive %s is unreadable or damaged", archivePath.wstring());
        return false;
    };
    const auto refused = [](const std::wstring& name, const wchar_t* reason) {
        LOG_ERROR(L"Archive entry %s refused: %s", name, reason);
        return false;
    };
    if (!archive.IsOk() || !headers.is_open())
        return unreadable();

    // First the whole catalogue, so that a bad name anywhere refuses the
    // archive before a byte is written.
    std::vector<PlannedEntry> entries;
    while (wxZipEntry* next = zip.GetNextEntry()) {
        PlannedEntry entry;
        entry.zipEntry.reset(next);
        const std::optional<StoredName> stored = readStoredName(headers, entry.zipEntry->GetOffset());
        if (!stored)
            return unreadable();
        const std::optional<std::wstring> name = decodedName(*stored);
        if (!name)
            return refused(utf8ToWide(stored->bytes), L"its name is not UTF-8");
        entry.name = *name;
        entry.directory = entry.zipEntry->IsDir() || (!name->empty() && isSeparator(name->back()));
        const std::optional<std::vector<std::wstring>> elements = relativeElements(entry.name);
        if (!elements || (!entry.directory && elements->empty()))
            return refused(entry.name, L"its name is not a relative path below the output directory");
        if (!entry.directory) {
            const std::optional<fs::path> landing = landingPlace(root, *elements);
            if (!landing || !isStrictlyBelow(*landing, root))
                return refused(entry.name, L"a symbolic link would take it out of the output directory");
            for (const std::wstring& element : *elements)
                entry.relativePath /= element;
        }
        entries.push_back(std::move(entry));
    }
    // The count comes after the walk: asked first, wx would remember a
    // damaged end record as an empty archive.
    const int entryCount = zip.GetTotalEntries();
    if (!zip.Eof() || entryCount < 0 || static_cast<size_t>(entryCount) != entries.size())
        return unreadable();

    // The first chunk is always reported; a step of -1 reports every chunk.
    const int64_t step = listener && sizeHint >= 1
                             ? std::max<int64_t>(sizeHint / kReportsPerSizeHint, kMinimumReportStep)
                             : -1;
    int64_t sinceReport = step;
    uint64_t bytesWritten = 0;
    int entryIndex = 0;
    std::vector<char> chunk(listener ? kChunkSize : kCopySize);
    std::vector<char> outputBuffer(kOutputBufferSize);
    fs::path knownDirectory;

    for (PlannedEntry& entry : entries) {
        if (entry.directory)
            continue;
        const fs::path target = outputDirectory / entry.relativePath;
        const fs::path parent = target.parent_path();
        if (parent != knownDirectory) {
            error.clear();
            fs::create_directories(parent, error);
            if (error) {
                LOG_ERROR(L"Unable to create directory %s : %s", parent.wstring(), utf8ToWide(error.message()));
                return false;
            }
            knownDirectory = parent;
        }

        std::ofstream output;
        output.rdbuf()->pubsetbuf(outputBuffer.data(), static_cast<std::streamsize>(outputBuffer.size()));
        if (!platform::openFileBuffer(*output.rdbuf(), target, std::ios::out | std::ios::binary | std::ios::trunc)) {
            LOG_ERROR(L"Unable to write file %s", target.wstring());
            return false;
        }
        if (!zip.OpenEntry(*entry.zipEntry)) {
            LOG_ERROR(L"Error while reading entry %s of archive %s", entry.name, archivePath.wstring());
            return false;
        }
        for (;;) {
            if (listener)
                boost::this_thread::interruption_point();
            const size_t count = zip.Read(chunk.data(), chunk.size()).LastRead();
            if (count > 0) {
                output.write(chunk.data(), static_cast<std::streamsize>(count));
                bytesWritten += count;
                if (listener) {
                    sinceReport += static_cast<int64_t>(count);
                    if (sinceReport >= step) {
                        listener->onUncompressionProgress(entryIndex, entryCount, saturatedInt(bytesWritten));
                        sinceReport = 0;
                    }
                }
            }
            // At the end of an entry wx has checked its length and CRC:
            // a mismatch is a read error, not the end.
            if (zip.Eof())
                break;
            if (!zip.IsOk() || count == 0) {
                LOG_ERROR(L"Error while reading entry %s of archive %s", entry.name, archivePath.wstring());
                return false;
            }
        }
        output.close();
        if (output.fail()) {
            LOG_ERROR(L"Unable to write file %s", target.wstring());
            return false;
        }
        keepExecutableBits(*entry.zipEntry, target);
        ++entryIndex;
    }
    return true;
}

} // namespace Vantor
