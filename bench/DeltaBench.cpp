// Applying a large binary delta: VcdiffDecoder::decode against
// Debian's `xdelta3 -d`, timed side by side on the same old file and delta,
// in rounds whose order alternates.
//
// Run (after building the target; needs /usr/bin/xdelta3):
//     build-delta/bench/bench_delta [size in MiB, default 512] [rounds, default 3]
// The old file (pseudo-random words and numbers: compressible, but without
// long repeats) and a new file with scattered changes (overwrites in every
// MiB, insertions and deletions in some) are written to a fresh directory in
// /tmp that is removed at exit; the delta is made with `xdelta3 -e`.
//
// Both decoders run as child processes of this one (ours through the
// "--decode" mode of this program), so that each run's wall time includes
// a process start on both sides and its peak resident memory (ru_maxrss
// from wait4) is the decoder's alone, not the file generation's. The old
// file and the delta are read once before timing; outputs are removed and
// flushed (sync) between runs, outside the timed part.

#include "BenchWorkDirectory.h"
#include "CheckSumToolkit.h"
#include "patch/VcdiffDecoder.h"

#include <boost/filesystem/operations.hpp>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = boost::filesystem;

namespace {

constexpr const char* kXdelta = "/usr/bin/xdelta3";
constexpr size_t kMiB = 1024 * 1024;

// Words and numbers drawn at random: a general compressor halves it, but a
// delta encoder finds no long match inside it, only in the old file.
std::string compressibleChunk(size_t size, std::mt19937_64& random)
{
    static const char* const words[] = {"kelto", "patch", "texture", "sound", "level", "model", "script",
                                        "vertex", "shader", "=", "{", "}", "\n", "  ", "true", "name"};
    std::string chunk;
    chunk.reserve(size + 32);
    while (chunk.size() < size) {
        const uint64_t draw = random();
        chunk += words[draw % (sizeof words / sizeof *words)];
        chunk += ' ';
        chunk += std::to_string((draw >> 8) % 100000);
        chunk += ' ';
    }
    chunk.resize(size);
    return chunk;
}

void writeOldFile(const fs::path& path, size_t size)
{
    std::mt19937_64 random(5408);
    std::ofstream file(path.string(), std::ios::binary);
    for (size_t written = 0; written < size; written += kMiB)
        file << compressibleChunk(std::min(kMiB, size - written), random);
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// Every MiB gets a few small overwrites; every third one an insertion,
// every fifth one a deletion, as a game build changes a large data file.
void writeNewFile(const fs::path& oldPath, const fs::path& newPath)
{
    std::mt19937_64 random(2636);
    std::ifstream in(oldPath.string(), std::ios::binary);
    std::ofstream out(newPath.string(), std::ios::binary);
    std::string chunk(kMiB, '\0');
    for (size_t index = 0; in.read(chunk.data(), static_cast<std::streamsize>(kMiB)) || in.gcount() > 0; ++index) {
        std::string changed = chunk.substr(0, static_cast<size_t>(in.gcount()));
        if (changed.size() > 8192) {
            for (int spot = 0; spot < 8; ++spot) {
                const size_t at = random() % (changed.size() - 4096);
                for (size_t i = 0; i < 64; ++i)
                    changed[at + i] = static_cast<char>(random());
            }
            if (index % 3 == 0)
                changed.insert(random() % changed.size(), compressibleChunk(4096, random));
            if (index % 5 == 0)
                changed.erase(random() % (changed.size() - 1024), 1024);
        }
        out << changed;
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + newPath.string());
}

struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    long maxResidentKiB = 0;
};

ChildRun runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.maxResidentKiB = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int decodeMode(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s --decode old delta output\n", argv[0]);
        return 2;
    }
    return Vantor::VcdiffDecoder::decode(argv[2], argv[3], argv[4], nullptr, nullptr) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--decode") == 0)
        return decodeMode(argc, argv);
    const size_t sizeMiB = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 512;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!fs::exists(kXdelta)) {
        std::fprintf(stderr, "%s is missing (apt-get install xdelta3)\n", kXdelta);
        return 1;
    }

    const Vantor::bench::WorkDirectory work("delta");
    const fs::path oldFile = work.path() / "old.bin";
    const fs::path newFile = work.path() / "new.bin";
    const fs::path delta = work.path() / "delta.vcdiff";
    const fs::path output = work.path() / "out.bin";
    std::printf("writing a %zu MiB old file and its changed copy into %s ...\n", sizeMiB, work.path().c_str());
    writeOldFile(oldFile, sizeMiB * kMiB);
    writeNewFile(oldFile, newFile);
    const auto encodeStart = std::chrono::steady_clock::now();
    const ChildRun encode = runChild({kXdelta, "-e", "-f", "-q", "-s", oldFile.string(), newFile.string(),
                                      delta.string()});
    if (!encode.succeeded) {
        std::fprintf(stderr, "xdelta3 -e failed\n");
        return 1;
    }
    std::printf("old %.1f MiB, new %.1f MiB, delta %.1f KiB (xdelta3 -e: %.1f s)\n",
                static_cast<double>(fs::file_size(oldFile)) / kMiB, static_cast<double>(fs::file_size(newFile)) / kMiB,
                static_cast<double>(fs::file_size(delta)) / 1024,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - encodeStart).count());
    const uint32_t expectedCrc = Vantor::CheckSumToolkit::computeFileCrc(newFile, nullptr);
    fs::remove(newFile);
    Vantor::CheckSumToolkit::computeFileCrc(oldFile, nullptr);
    Vantor::CheckSumToolkit::computeFileCrc(delta, nullptr);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::pair<std::string, std::vector<std::string>>> contenders = {
        {"xdelta3 -d", {kXdelta, "-d", "-f", "-q", "-s", oldFile.string(), delta.string(), output.string()}},
        {"xdeltaDecode", {self, "--decode", oldFile.string(), delta.string(), output.string()}},
    };
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, long> peakKiB;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto& [name, command] = contenders[(k + round) % contenders.size()];
            fs::remove(output);
            ::sync();
            const ChildRun run = runChild(command);
            if (!run.succeeded || Vantor::CheckSumToolkit::computeFileCrc(output, nullptr) != expectedCrc) {
                std::fprintf(stderr, "%s failed or decoded something else than the new file\n", name.c_str());
                return 1;
            }
            seconds[name].push_back(run.seconds);
            peakKiB[name] = std::max(peakKiB[name], run.maxResidentKiB);
            std::printf("round %d  %-14s %7.3f s  peak RSS %6.1f MiB\n", round + 1, name.c_str(), run.seconds,
                        static_cast<double>(run.maxResidentKiB) / 1024);
        }
    }
    fs::remove(output);

    const double baseline = median(seconds["xdelta3 -d"]);
    std::printf("\nmedian wall time over %d rounds (%zu MiB old file):\n", rounds, sizeMiB);
    for (const auto& [name, command] : contenders) {
        (void)command;
        const double time = median(seconds[name]);
        std::printf("  %-14s %7.3f s  ratio to xdelta3 -d %.2f (target <= 1.20)  peak RSS %.1f MiB\n",
                    name.c_str(), time, time / baseline, static_cast<double>(peakKiB[name]) / 1024);
    }
    std::printf("xdeltaDecode peak RSS target: under 64 MiB\n");
    return 0;
}
