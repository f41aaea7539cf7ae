// CRC-32 of a 1 GiB file with a warm page cache: CheckSumToolkit against the
// byte-table CRC of boost::crc_32_type fed the same 4096-byte blocks, each
// read with its own fread, as a straightforward implementation does; and the
// CRC with the SHA-256 of signed updates taken in the same reading.
//
// Run (one command, after building the target):
//     build-arch/bench/bench_checksum
// Google Benchmark flags work as usual (--benchmark_filter=..., etc.). The
// file is created in /tmp, read once to warm the cache, and removed at exit.

#include "CheckSumToolkit.h"
#include "system/Sha256.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <boost/filesystem/operations.hpp>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using Vantor::CheckSumToolkit;

namespace {

constexpr uint64_t kFileSize = uint64_t(1) << 30;
constexpr size_t kBlockSize = CheckSumToolkit::kBlockSize;

// A 1 GiB file of pseudo-random bytes for the lifetime of the program.
class BenchFile {
public:
    BenchFile() : path_(fs::temp_directory_path() / fs::unique_path("vantor-bench-crc-%%%%-%%%%.bin"))
    {
        std::ofstream out(path_.string(), std::ios::binary | std::ios::trunc);
        std::vector<uint64_t> buffer((1 << 20) / sizeof(uint64_t));
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint64_t written = 0; written < kFileSize; written += buffer.size() * sizeof(uint64_t)) {
            for (uint64_t& word : buffer) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() * 8));
        }
        if (!out.flush())
            throw std::runtime_error("cannot write " + path_.string());
        std::ifstream warm(path_.string(), std::ios::binary);
        std::vector<char> sink(1 << 20);
        while (warm.read(sink.data(), static_cast<std::streamsize>(sink.size())) || warm.gcount() > 0) {
        }
    }
    ~BenchFile()
    {
        boost::system::error_code error;
        fs::remove(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const BenchFile* benchFile = nullptr;

// The loop a direct reading of the checksum's description gives: fread of
// 4096 bytes, each block fed to the checksum.
template <class Feed>
void blockByBlock(const fs::path& path, Feed feed)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    char block[kBlockSize];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0)
        feed(block, count);
    std::fclose(file);
}

class CountingListener : public Vantor::CheckSumListener {
public:
    void onChecksumProgress(uint32_t, uint32_t) override { ++calls; }
    int calls = 0;
};

void computeFileCrc(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckSumToolkit::computeFileCrc(benchFile->path(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void computeFileCrcWithListener(benchmark::State& state)
{
    CountingListener listener;
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckSumToolkit::computeFileCrc(benchFile->path(), &listener));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["notifications"] = benchmark::Counter(listener.calls, benchmark::Counter::kAvgIterations);
}

// The archive check of signed updates: the CRC and the SHA-256 in one
// reading.
void computeFileCrcAndSha256(benchmark::State& state)
{
    for (auto _ : state) {
        Vantor::Sha256 digest;
        benchmark::DoNotOptimize(CheckSumToolkit::computeFileCrc(
            benchFile->path(), nullptr, [&digest](const char* data, size_t size) { digest.update(data, size); }));
        benchmark::DoNotOptimize(digest.hexDigest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void boostCrcFreadBlocks(benchmark::State& state)
{
    for (auto _ : state) {
        boost::crc_32_type crc;
        blockByBlock(benchFile->path(), [&crc](const char* data, size_t size) { crc.process_bytes(data, size); });
        benchmark::DoNotOptimize(crc.checksum());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Shows how much comes from the checksum and how much from reading larger pieces.
void zlibCrcFreadBlocks(benchmark::State& state)
{
    for (auto _ : state) {
        uLong crc = crc32(0L, Z_NULL, 0);
        blockByBlock(benchFile->path(), [&crc](const char* data, size_t size) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
        });
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Keeps the console output and remembers each benchmark's real time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const BenchFile file;
    benchFile = &file;
    {
        boost::crc_32_type crc;
        blockByBlock(file.path(), [&crc](const char* data, size_t size) { crc.process_bytes(data, size); });
        if (CheckSumToolkit::computeFileCrc(file.path(), nullptr) != crc.checksum()) {
            std::cerr << "computeFileCrc disagrees with boost::crc_32_type\n";
            return 1;
        }
    }

    benchmark::RegisterBenchmark("computeFileCrc", computeFileCrc)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
    benchmark::RegisterBenchmark("computeFileCrc_withListener", computeFileCrcWithListener)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
    benchmark::RegisterBenchmark("computeFileCrc_andSha256", computeFileCrcAndSha256)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("boostCrc32_fread4096", boostCrcFreadBlocks)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("zlibCrc32_fread4096", zlibCrcFreadBlocks)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto baseline = reporter.seconds.find("boostCrc32_fread4096");
    if (baseline != reporter.seconds.end()) {
        std::printf("\nThroughput relative to boost::crc_32_type over fread 4096-byte blocks (higher is faster):\n");
        for (const auto& [name, time] : reporter.seconds)
            std::printf("  %-30s %6.2fx  (%.2f GB/s)\n", name.c_str(), baseline->second / time,
                        static_cast<double>(kFileSize) / 1e9 / (time / 1e3));
    }
    return 0;
}
