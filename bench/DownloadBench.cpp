// Download of a 1 GiB file from nginx on loopback: NetDownloader against the
// curl command-line tool on the same file, run alternately, each in a process
// of its own so that wall time and peak memory are the transfer's alone.
//
//   build/bench/bench_download            (1 GiB, 3 rounds)
//   build/bench/bench_download 256 5      (size in MiB, rounds)
//
// Prints the median wall times, their ratio and both peak resident sizes.
#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "net/NetDownloader.h"
#include "support/NginxServer.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// What one child process cost: wall time from just before the fork until it was reaped, and its
// peak resident size, which Linux reports in KiB.
struct Run {
    double seconds;
    long peakKiB;
};

// Runs argv in a child and measures it from here.
Run measure(std::vector<std::string> argv)
{
    // The pointers refer into argv's own strings, so argv must stay unchanged until the exec. It
    // is taken by value to give execvp writable characters.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // The clock starts before the fork, so process start-up counts for both contenders alike.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills this for the one child it reaps, whereas getrusage with RUSAGE_CHILDREN would
    // give the largest peak of all children so far.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A program that could not be executed ends up here too, through exit status 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

// Sorts its own copy, so the caller's order is kept. Needs at least one value; for an even count
// it takes the upper middle, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The measured side: one download, nothing else.
int fetch(const std::string& url, const std::string& output)
{
    Vantor::VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", L"/dev/null");
    Vantor::Logger::getInstance()->enableFileOutput();
    // libcurl wants its global set-up done before other use and while no other thread is running.
    curl_global_init(CURL_GLOBAL_ALL);
    Vantor::NetDownloader downloader;
    const auto result = downloader.download(Vantor::utf8ToWide(url), Vantor::utf8ToWide(output), 0);
    curl_global_cleanup();
    // measure in the parent process sees only this exit status, so a failed download must be
    // nonzero.
    return result.status == Vantor::DL_OK ? 0 : 1;
}

// The fixed seed gives the same bytes on every run. A block is 131072 words of 8 bytes, 1 MiB, and
// the last write is cut to the bytes still due.
void writeData(const fs::path& file, uint64_t bytes)
{
    std::ofstream out(file.string(), std::ios::binary);
    std::mt19937_64 generator(42);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t written = 0; written < bytes; written += block.size() * sizeof(uint64_t)) {
        for (uint64_t& word : block)
            word = generator();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min<uint64_t>(bytes - written, block.size() * sizeof(uint64_t))));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The program starts itself in this mode for the measured download, which keeps the server
    // set-up and data generation out of its peak memory.
    if (argc == 4 && std::string(argv[1]) == "fetch")
        return fetch(argv[2], argv[3]);

    const uint64_t mebibytes = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    Vantor::test::TestSandbox sandbox;
    fs::create_directories(sandbox / "www");
    std::printf("writing %llu MiB of test data...\n", static_cast<unsigned long long>(mebibytes));
    writeData(sandbox / "www" / "data.bin", mebibytes << 20);
    // Declared after the sandbox, so it is destroyed before the directory it serves from.
    Vantor::test::NginxServer nginx(sandbox / "www");
    const std::string url = nginx.url("/data.bin");
    const std::string output = (sandbox / "out.bin").string();
    const std::string self = fs::canonical("/proc/self/exe").string();

    // A first untimed pass of each warms the page cache and the server.
    measure({"curl", "-s", "-f", "-o", output, url});
    measure({self, "fetch", url, output});
    std::vector<double> curlTimes, ourTimes;
    long curlPeak = 0, ourPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        // With -f curl exits nonzero on an HTTP error instead of saving the error page as a
        // success.
        const Run baseline = measure({"curl", "-s", "-f", "-o", output, url});
        const Run ours = measure({self, "fetch", url, output});
        // Compares the size only, not the content: 256 MiB must give 268435456 bytes.
        if (fs::file_size(output) != (mebibytes << 20)) {
            std::fprintf(stderr, "incomplete download\n");
            return 1;
        }
        curlTimes.push_back(baseline.seconds);
        ourTimes.push_back(ours.seconds);
        // Memory is reported as the worst round, time as the median.
        curlPeak = std::max(curlPeak, baseline.peakKiB);
        ourPeak = std::max(ourPeak, ours.peakKiB);
        std::printf("round %d: curl %.3f s, NetDownloader %.3f s\n", round + 1, baseline.seconds, ours.seconds);
    }
    const double curlMedian = median(curlTimes);
    const double ourMedian = median(ourTimes);
    std::printf("download of %llu MiB from nginx on loopback, median of %d rounds\n",
                static_cast<unsigned long long>(mebibytes), rounds);
    std::printf("  curl command line : %.3f s, peak RSS %.1f MiB\n", curlMedian, curlPeak / 1024.0);
    std::printf("  NetDownloader     : %.3f s, peak RSS %.1f MiB\n", ourMedian, ourPeak / 1024.0);
    // Below 1 NetDownloader was faster: 1.1 s against 1.0 s prints 1.100. The targets are only
    // printed and do not affect the exit status.
    std::printf("  ratio (ours/curl) : %.3f (target <= 1.15), peak memory target < 32 MiB\n", ourMedian / curlMedian);
    return 0;
}
