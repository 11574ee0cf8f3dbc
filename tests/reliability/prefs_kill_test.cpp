// The preference store under kill -9: a real process saving in a loop is killed at random
// moments, a thousand times, each new one starting from what the last left. Every file left
// behind must be one whole save: it parses, its checksum holds, every key has the same
// generation, and the generation never goes back.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/core/file_io.h"
#include "platform/prefs/prefs.h"
#include "reliability/fault_support.h"
#include "test_patience.h"

extern char** environ;

using namespace bailo;
using namespace bailo::fault;

namespace {

constexpr int kRounds = 1000;
constexpr int kKeys = 24;

std::string valueFor(int gen, int key) {
    const std::size_t length = 20 + static_cast<std::size_t>((gen * 37 + key * 11) % 1480);
    return std::to_string(gen) + ":" + std::string(length, static_cast<char>('a' + (gen + key) % 26));
}

// Empty when the map is one whole generation; else what is wrong.
std::string checkGeneration(const Prefs::Map& m, int& gen) {
    const auto g = m.find("gen");
    if (g == m.end() || !std::holds_alternative<std::int32_t>(g->second)) return "no generation key";
    gen = std::get<std::int32_t>(g->second);
    for (int k = 0; k < kKeys; ++k) {
        const auto i = m.find("int" + std::to_string(k));
        const auto s = m.find("str" + std::to_string(k));
        if (i == m.end() || s == m.end()) return "key " + std::to_string(k) + " missing";
        if (std::get<std::int32_t>(i->second) != gen)
            return "int" + std::to_string(k) + " is from generation " +
                   std::to_string(std::get<std::int32_t>(i->second)) + ", not " + std::to_string(gen);
        if (std::get<std::string>(s->second) != valueFor(gen, k)) return "str" + std::to_string(k) + " mixed";
    }
    const bool even = m.contains("even");
    if (even != (gen % 2 == 0)) return "the key that comes and goes is from another generation";
    if (even && std::get<std::string>(m.at("even")) != std::to_string(gen)) return "'even' mixed";
    return {};
}

} // namespace

TEST(PrefsKillTest, AThousandKillsDuringSavesNeverLeaveACorruptOrMixedFile) {
    const fs::path dir = workDir("prefs-kill");
    const fs::path file = dir / "prefs.dat";
    std::mt19937 rng(20261222);
    // Kills land anywhere from the writer's start to a few saves in. How long start-up and a
    // save take depends on the build (a sanitizer's start-up is slow) and on the disk's
    // fsync, so the first writer measures it: the time until its first save is in place.
    int firstSaveUs = 0;
    {
        std::string path = file.string();
        char* argv[] = {const_cast<char*>(PREFS_WRITER_PATH), path.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        const auto t0 = std::chrono::steady_clock::now();
        while (!fs::exists(file) &&
               std::chrono::steady_clock::now() - t0 < bailo::test::patient(std::chrono::seconds(10)))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        firstSaveUs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                .count());
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(fs::exists(file)) << "the writer never saved";
        fs::remove(file);
    }
    std::uniform_int_distribution<int> delayUs(0, std::max(6000, 2 * firstSaveUs));
    int lastGen = 0, rounds = 0, withTemp = 0, advanced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; rounds < kRounds; ++rounds) {
        std::string path = file.string();
        char* argv[] = {const_cast<char*>(PREFS_WRITER_PATH), path.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Exit codes mean the writer itself found the file unusable or a save failed.
        ASSERT_FALSE(WIFEXITED(status))
            << "round " << rounds << ": writer exited with " << WEXITSTATUS(status);
        ASSERT_FALSE(fs::exists(path + ".corrupt"))
            << "round " << rounds << ": the store found a corrupt file";
        int temps = 0;
        for (const auto& e : fs::directory_iterator(dir))
            temps += isAtomicTempOf(e.path().filename().string(), "prefs.dat") ? 1 : 0;
        // A save cleans what a killed one left, under the folder's lock: never more than one.
        ASSERT_LE(temps, 1) << "round " << rounds << ": temporary files pile up";
        withTemp += temps;
        if (!fs::exists(file)) {
            ASSERT_EQ(lastGen, 0) << "round " << rounds << ": the file vanished";
            continue;
        }
        Prefs::Map m;
        std::string error;
        ASSERT_TRUE(Prefs::parse(readFile(file), m, error)) << "round " << rounds << ": " << error;
        int gen = 0;
        const std::string mixed = checkGeneration(m, gen);
        ASSERT_TRUE(mixed.empty()) << "round " << rounds << ": " << mixed;
        ASSERT_GE(gen, lastGen) << "round " << rounds << ": went back";
        if (gen > lastGen) ++advanced;
        lastGen = gen;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[figures] prefs kill -9: %d rounds in %.1f s (first save after %d us), %d kills left a "
                "temporary file (mid-save), %d rounds advanced the file, last generation %d\n",
                rounds, seconds, firstSaveUs, withTemp, advanced, lastGen);
    // Kills must have landed inside saves, or the test proved nothing.
    EXPECT_GT(withTemp, 0);
    EXPECT_GT(advanced, 0);
}
