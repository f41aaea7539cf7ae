// Game archive actions against the plain file copy that does the same I/O:
//  (a) a manifest splitting an older-layout archive of 2,000 entries into
//      four current-layout archives, against `cp` of the archive followed by
//      the CRC-32 of the copy (CheckSumToolkit::computeFileCrc);
//  (b) a manifest packing 2,000 loose files into one archive, against
//      `cp -r` of the 2,000 files followed by the CRC-32 of each copy.
// Both manifests run with a progress listener, as the updater runs them.
// Each pair is timed side by side in rounds whose order alternates.
//
// Run (after building the target):
//     build/bench/bench_k2p [megabytes, default 1024] [rounds, default 3] [split|pack, default both]
// The data (about the given size of mixed text-like and random bytes per
// benchmark, entries of about size/2000 each) lives in a fresh directory in
// /tmp that is removed at exit. Everything is read once before timing, so
// both sides read from the page cache; written files are flushed (sync)
// between runs, outside the timed part.

#include "BenchWorkDirectory.h"
#include "CheckSumToolkit.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "patch/Manifest.h"
#include "patch/ManifestInstallationListener.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"

#include <boost/crc.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

constexpr int kEntries = 2000;
constexpr int kDestinations = 4;

// --- Data ------------------------------------------------------------------------

// Reproducible content without storing it: entry i is regenerated from its
// seed. 4 KiB runs alternate between random bytes and a small alphabet.
std::string entryContent(int index, size_t size)
{
    uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(index + 1);
    const auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    std::string content(size, '\0');
    for (size_t offset = 0; offset < size; offset += 8) {
        const uint64_t word = next();
        const bool text = (offset / 4096) % 2 == 1;
        for (size_t byte = 0; byte < 8 && offset + byte < size; ++byte) {
            const auto value = static_cast<unsigned char>(word >> (8 * byte));
            content[offset + byte] = text ? static_cast<char>('a' + value % 16) : static_cast<char>(value);
        }
    }
    return content;
}

std::string entryName(int index)
{
    return "data/dir" + std::to_string(index % 40) + "/entry" + std::to_string(index) + ".dat";
}

std::vector<size_t> entrySizes(uint64_t totalBytes)
{
    const size_t average = static_cast<size_t>(totalBytes / kEntries);
    std::vector<size_t> sizes;
    for (int i = 0; i < kEntries; ++i)
        sizes.push_back(average - average / 8 + (static_cast<size_t>(i) * 7919) % (average / 4 + 1));
    return sizes;
}

std::string bigEndian32(uint64_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::string utfText(const std::string& text)
{
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
}

// The CRC-32 of a current-layout archive, fed as its bytes would be written.
class CurrentLayoutCrc {
public:
    CurrentLayoutCrc() { crc_.process_bytes("\x02\x01", 2); }
    void addEntry(const std::string& name, const std::string& content)
    {
        crc_.process_bytes(content.data(), content.size());
        index_ += utfText(name) + bigEndian32(dataSize_) + bigEndian32(content.size());
        dataSize_ += content.size();
        ++entries_;
    }
    uint32_t finish(const std::string& key, const std::string& value)
    {
        const std::string properties = utfText(key) + utfText(value);
        const uint64_t indexOffset = 2 + dataSize_;
        const std::string tail = index_ + properties + bigEndian32(2) + bigEndian32(dataSize_)
            + bigEndian32(indexOffset) + bigEndian32(entries_) + bigEndian32(indexOffset + index_.size())
            + bigEndian32(1);
        crc_.process_bytes(tail.data(), tail.size());
        return crc_.checksum();
    }

private:
    boost::crc_32_type crc_;
    std::string index_;
    uint64_t dataSize_ = 0;
    uint32_t entries_ = 0;
};

std::string crcHex(uint32_t crc) { return CheckSumToolkit::crcToString(crc, 8); }

// Writes the older-layout archive and returns the split manifest's element
// (entry i goes to destination i % 4, in increasing order).
std::string writeSplitSource(const fs::path& archive, const std::vector<size_t>& sizes)
{
    uint64_t dataSize = 0;
    for (size_t size : sizes)
        dataSize += size;
    std::array<CurrentLayoutCrc, kDestinations> destinations;
    std::string index;
    fs::create_directories(archive.parent_path());
    fs::ofstream file(archive, std::ios::binary | std::ios::trunc);
    file << bigEndian32(4 + dataSize);
    uint64_t offset = 4;
    for (int i = 0; i < kEntries; ++i) {
        const std::string content = entryContent(i, sizes[i]);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        index += utfText(entryName(i)) + bigEndian32(offset) + bigEndian32(content.size());
        offset += content.size();
        destinations[i % kDestinations].addEntry(entryName(i), content);
    }
    file << index;
    if (!file.flush())
        throw std::runtime_error("cannot write " + archive.string());

    std::string element =
        "<file action=\"splitArchive\" sourceCrc=\"0\" sourceFormat=\"K2P_OLD\" source=\"data/old.k2p\" destFormat=\"K2P\">";
    for (int d = 0; d < kDestinations; ++d) {
        const std::string part = std::to_string(d);
        element += "<dest path=\"data/part" + part + ".k2p\" crc=\""
            + crcHex(destinations[d].finish("part", part)) + "\"><property name=\"part\" value=\"" + part + "\"/>";
        for (int i = d; i < kEntries; i += kDestinations)
            element += "<f>" + entryName(i) + "</f>";
        element += "</dest>";
    }
    return element + "</file>";
}

// Writes the loose files and returns the pack manifest's element.
std::string writePackInputs(const fs::path& game, const std::vector<size_t>& sizes)
{
    CurrentLayoutCrc packed;
    std::string element = "<file action=\"pack\" destCrc=\"%CRC%\" destFormat=\"K2P\" destArchive=\"data/packed.k2p\">"
                          "<property name=\"k2pLink\" value=\"data/next.k2p\"/>";
    for (int i = 0; i < kEntries; ++i) {
        const std::string content = entryContent(i, sizes[i]);
        const std::string onDisk = "loose/" + entryName(i);
        fs::create_directories((game / onDisk).parent_path());
        fs::ofstream file(game / onDisk, std::ios::binary | std::ios::trunc);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        element += "<f pathOnDisk=\"" + onDisk + "\" pathInArchive=\"" + entryName(i) + "\" crc=\""
            + test::crcText(content) + "\"/>";
        packed.addEntry(entryName(i), content);
    }
    element.replace(element.find("%CRC%"), 5, crcHex(packed.finish("link", "data/next.k2p")));
    return element + "</file>";
}

// --- Runs --------------------------------------------------------------------------

class CountingListener : public ManifestInstallationListener {
public:
    void onInstallationProgress(float, float) override { ++reports; }
    long reports = 0;
};

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void installManifest(const fs::path& manifestFile, const fs::path& working)
{
    Manifest manifest;
    CountingListener listener;
    if (!manifest.load(manifestFile)
        || manifest.install(working.wstring(), &listener, nullptr) != Manifest::INSTALL_OK) {
        std::fprintf(stderr, "the installation of %s failed\n", manifestFile.string().c_str());
        std::exit(1);
    }
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        std::exit(1);
    }
}

// Reads a tree once, so that both sides start from the page cache.
void warm(const fs::path& path) { run("cat $(find '" + path.string() + "' -type f) > /dev/null"); }

void checkCrcOf(const fs::path& file, uint32_t* sink)
{
    *sink ^= CheckSumToolkit::computeFileCrc(file);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    std::vector<double> ours;
    std::vector<double> baseline;
};

// Alternates which side runs first; cleanup and sync after each run.
void alternate(int rounds, Timing& timing, const std::function<void()>& ours, const std::function<void()>& baseline,
               const std::function<void()>& cleanOurs, const std::function<void()>& cleanBaseline)
{
    for (int round = 0; round < rounds; ++round) {
        const auto runOurs = [&] {
            timing.ours.push_back(seconds(ours));
            ::sync();
            cleanOurs();
            ::sync();
        };
        const auto runBaseline = [&] {
            timing.baseline.push_back(seconds(baseline));
            ::sync();
            cleanBaseline();
            ::sync();
        };
        if (round % 2 == 0) {
            runOurs();
            runBaseline();
        } else {
            runBaseline();
            runOurs();
        }
    }
}

void report(const char* ours, const char* baseline, const Timing& timing)
{
    const double oursMedian = median(timing.ours), baselineMedian = median(timing.baseline);
    std::printf("  %-44s median %.3f s (runs:", ours, oursMedian);
    for (double t : timing.ours)
        std::printf(" %.3f", t);
    std::printf(")\n  %-44s median %.3f s (runs:", baseline, baselineMedian);
    for (double t : timing.baseline)
        std::printf(" %.3f", t);
    std::printf(")\n  ratio: %.2fx (target: at most 1.5x)\n", oursMedian / baselineMedian);
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? static_cast<uint64_t>(std::max(8, std::atoi(argv[1]))) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    bench::WorkDirectory work("k2p");
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", (work.path() / "bench.log").wstring());
    Logger::getInstance()->enableFileOutput();

    const fs::path game = work.path() / "game";
    const fs::path working = work.path() / "working";
    const fs::path copies = work.path() / "copies";
    fs::create_directories(working);
    fs::create_directories(copies);
    const std::vector<size_t> sizes = entrySizes(megabytes * 1024 * 1024);

    const fs::path splitManifest = work.path() / "split.xml";
    const fs::path packManifest = work.path() / "pack.xml";
    {
        const std::string splitElement = writeSplitSource(game / "data/old.k2p", sizes);
        fs::ofstream(splitManifest) << test::manifestXml({splitElement});
        const std::string packElement = writePackInputs(game, sizes);
        fs::ofstream(packManifest) << test::manifestXml({packElement});
    }
    const uint64_t archiveSize = fs::file_size(game / "data/old.k2p");
    std::printf("data: %d entries, %.1f MiB archive, %d loose files; %d rounds\n", kEntries,
                static_cast<double>(archiveSize) / 1048576.0, kEntries, rounds);
    ::sync();
    warm(game);

    const test::ScopedCurrentDirectory inGame(game);
    uint32_t sink = 0;

    if (only != "pack") {
        Timing split;
        alternate(
            rounds, split, [&] { installManifest(splitManifest, working); },
            [&] {
                run("cp '" + (game / "data/old.k2p").string() + "' '" + (copies / "old.k2p").string() + "'");
                checkCrcOf(copies / "old.k2p", &sink);
            },
            [&] {
                for (int d = 0; d < kDestinations; ++d)
                    fs::remove(game / ("data/part" + std::to_string(d) + ".k2p"));
            },
            [&] { fs::remove(copies / "old.k2p"); });
        std::printf("(a) split of the archive into %d archives\n", kDestinations);
        report("splitArchive manifest:", "cp + CRC-32 of the copy:", split);
    }

    if (only != "split") {
        Timing pack;
        alternate(
            rounds, pack, [&] { installManifest(packManifest, working); },
            [&] {
                run("cp -r '" + (game / "loose").string() + "' '" + (copies / "loose").string() + "'");
                for (int i = 0; i < kEntries; ++i)
                    checkCrcOf(copies / "loose" / entryName(i), &sink);
            },
            [&] { fs::remove(game / "data/packed.k2p"); }, [&] { fs::remove_all(copies / "loose"); });
        std::printf("(b) pack of %d loose files into one archive\n", kEntries);
        report("pack manifest:", "cp -r + CRC-32 of each copy:", pack);
    }

    // Keeps the baseline's CRCs from being optimised away.
    std::printf("(crc digest %08X)\n", sink);
    return 0;
}
