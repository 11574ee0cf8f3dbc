// What refusing a hostile file costs: a device that never ends, a pipe with no writer and a
// sparse gigabyte are each refused from their kind and size alone, in microseconds, without a
// byte read (read whole, /dev/zero once ran 53 s to 16.9 GB). Beside them, reading a real
// settings file and writing one atomically (temporary, fsync, rename, folder fsync).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/file_io.h"

using namespace bailo;

namespace {
struct Files {
    std::string dir;
    Files() {
        char pattern[] = "/tmp/bailo-bench-io-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::mkfifo((dir + "/pipe").c_str(), 0600);
        const int fd = ::open((dir + "/sparse").c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0) {
            (void)!::ftruncate(fd, off_t{1} << 30);
            ::close(fd);
        }
        std::ofstream(dir + "/settings") << std::string(4096, 'a');
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
Files& files() {
    static Files f; // one set for the whole benchmark run
    return f;
}

void refuse(benchmark::State& state, const std::string& path) {
    std::string bytes, why;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readInputFile(path, kSettingsFileKind, bytes, why));
        if (why.empty()) state.SkipWithError("it was read");
    }
}
} // namespace

static void BM_RefuseDeviceThatNeverEnds(benchmark::State& state) { refuse(state, "/dev/zero"); }
BENCHMARK(BM_RefuseDeviceThatNeverEnds);

static void BM_RefusePipeWithNoWriter(benchmark::State& state) { refuse(state, files().dir + "/pipe"); }
BENCHMARK(BM_RefusePipeWithNoWriter);

static void BM_RefuseSparseGigabyte(benchmark::State& state) { refuse(state, files().dir + "/sparse"); }
BENCHMARK(BM_RefuseSparseGigabyte);

static void BM_ReadSettingsFile4k(benchmark::State& state) {
    std::string bytes, why;
    for (auto _ : state)
        benchmark::DoNotOptimize(readInputFile(files().dir + "/settings", kSettingsFileKind, bytes, why));
}
BENCHMARK(BM_ReadSettingsFile4k);

static void BM_WriteSettingsFileAtomically4k(benchmark::State& state) {
    const std::string data(4096, 'b');
    std::string why;
    for (auto _ : state) benchmark::DoNotOptimize(writeFileAtomically(files().dir + "/written", data, why));
}
BENCHMARK(BM_WriteSettingsFileAtomically4k)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
