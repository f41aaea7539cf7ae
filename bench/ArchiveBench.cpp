// Extraction of a patch-sized zip: ArchiveManager::uncompress (without and
// with a listener) against Debian's `unzip -q`, timed side by side on the
// same archive in rounds whose order rotates.
//
// Run (one command, after building the target; needs /usr/bin/unzip):
//     build-arch/bench/bench_archive [rounds, default 5]
// The archive (2,000 files, about 500 MB: text and random content, stored and
// deflated, in 40 directories) and the extracted trees live in a fresh
// directory in /tmp that is removed at exit. Page cache: the archive is read
// once before timing; written trees are flushed (sync) between runs, outside
// the timed part, so that one run's write-back does not land in another's.

#include "BenchWorkDirectory.h"
#include "CheckSumToolkit.h"
#include "system/ArchiveManager.h"

#include <boost/filesystem/operations.hpp>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using Vantor::ArchiveManager;

namespace {

constexpr int kFiles = 2000;
constexpr int kDirectories = 40;
constexpr uint64_t kTargetBytes = 500ull * 1000 * 1000;

std::string compressibleContent(size_t size, std::mt19937_64& random)
{
    static const char* const words[] = {"kelto", "patch", "texture", "sound", "level", "model", "script", "0x1F",
                                        "vertex", "shader", "=", "{", "}", "\n", "  ", "42", "true", "name"};
    std::string content;
    content.reserve(size + 16);
    while (content.size() < size) {
        content += words[random() % (sizeof words / sizeof *words)];
        content += ' ';
    }
    content.resize(size);
    return content;
}

std::string randomContent(size_t size, std::mt19937_64& random)
{
    std::string content(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t word = random();
        std::memcpy(&content[i], &word, 8);
    }
    return content;
}

struct ArchiveFacts {
    uint64_t bytes = 0;
    int stored = 0;
    int deflated = 0;
};

// Sizes spread from 1 KB to about 500 KB (mean 250 KB); every fourth file is
// random and stored, every fourth random and deflated (as tools that do not
// test compressibility write them), the rest text, mostly deflated.
ArchiveFacts writeArchive(const fs::path& path)
{
    std::mt19937_64 random(2636);
    wxFileOutputStream file(wxString(path.string()));
    wxZipOutputStream zip(file, -1, wxConvUTF8);
    ArchiveFacts facts;
    for (int d = 0; d < kDirectories; ++d)
        zip.PutNextDirEntry(wxString::Format("data/dir%02d/", d));
    for (int i = 0; i < kFiles; ++i) {
        const size_t size = 1000 + random() % (2 * kTargetBytes / kFiles - 2000);
        const bool randomBytes = i % 4 == 1 || i % 4 == 3;
        const bool stored = i % 4 == 1 || i % 8 == 2;
        const std::string content = randomBytes ? randomContent(size, random) : compressibleContent(size, random);
        auto* entry = new wxZipEntry(wxString::Format("data/dir%02d/file%04d.%s", i % kDirectories, i,
                                                      randomBytes ? "bin" : "txt"));
        entry->SetMethod(stored ? wxZIP_METHOD_STORE : wxZIP_METHOD_DEFLATE);
        zip.PutNextEntry(entry);
        zip.Write(content.data(), content.size());
        facts.bytes += size;
        ++(stored ? facts.stored : facts.deflated);
    }
    if (!zip.Close() || !file.Close())
        throw std::runtime_error("cannot write " + path.string());
    return facts;
}

class CountingListener : public Vantor::ArchiveUncompressionListener {
public:
    void onUncompressionProgress(int, int, int) override { ++reports; }
    int reports = 0;
};

// Every file below a directory with its CRC, to compare two extractions.
std::map<std::string, uint32_t> contentOf(const fs::path& directory)
{
    std::map<std::string, uint32_t> files;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        if (fs::is_regular_file(it->status()))
            files[it->path().lexically_relative(directory).generic_string()] =
                Vantor::CheckSumToolkit::computeFileCrc(it->path(), nullptr);
    return files;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (std::system("unzip -v >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "unzip is missing (apt-get install unzip)\n");
        return 1;
    }

    const Vantor::bench::WorkDirectory work("archive");
    const fs::path archive = work.path() / "patch.zip";
    std::printf("writing %d files into %s ...\n", kFiles, archive.string().c_str());
    const ArchiveFacts facts = writeArchive(archive);
    std::printf("archive: %.1f MB, %.1f MB uncompressed, %d stored and %d deflated files, %d directories\n",
                static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(facts.bytes) / 1e6,
                facts.stored, facts.deflated, kDirectories);
    Vantor::CheckSumToolkit::computeFileCrc(archive, nullptr);

    const fs::path output = work.path() / "out";
    const int32_t sizeHint = static_cast<int32_t>(std::min<uint64_t>(facts.bytes, INT32_MAX));
    int reports = 0;
    const std::vector<std::pair<std::string, std::function<bool()>>> contenders = {
        {"unzip -q",
         [&] {
             const std::string command = "unzip -q -o '" + archive.string() + "' -d '" + output.string() + "'";
             return std::system(command.c_str()) == 0;
         }},
        {"ArchiveManager", [&] { return ArchiveManager::uncompress(archive, output, nullptr, sizeHint); }},
        {"ArchiveManager+listener",
         [&] {
             CountingListener listener;
             const bool done = ArchiveManager::uncompress(archive, output, &listener, sizeHint);
             reports = listener.reports;
             return done;
         }},
    };

    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, uint32_t> unzipContent;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto& [name, run] = contenders[(k + round) % contenders.size()];
            fs::remove_all(output);
            fs::create_directories(output);
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            const bool done = run();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!done) {
                std::fprintf(stderr, "%s failed\n", name.c_str());
                return 1;
            }
            seconds[name].push_back(elapsed);
            std::printf("round %d  %-24s %7.3f s\n", round + 1, name.c_str(), elapsed);
            if (round == 0) {
                if (name == "unzip -q")
                    unzipContent = contentOf(output);
                else if (!unzipContent.empty() && contentOf(output) != unzipContent) {
                    std::fprintf(stderr, "%s extracted something else than unzip\n", name.c_str());
                    return 1;
                }
            }
        }
    }
    fs::remove_all(output);

    const double baseline = median(seconds["unzip -q"]);
    std::printf("\nmedian wall time over %d rounds (%.1f MB written per run; listener heard %d reports):\n", rounds,
                static_cast<double>(facts.bytes) / 1e6, reports);
    for (const auto& [name, run] : contenders) {
        (void)run;
        const double time = median(seconds[name]);
        std::printf("  %-24s %7.3f s  %7.1f MB/s  ratio to unzip -q %.2f\n", name.c_str(), time,
                    static_cast<double>(facts.bytes) / 1e6 / time, time / baseline);
    }
    return 0;
}
