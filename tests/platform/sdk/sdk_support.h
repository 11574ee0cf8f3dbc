// A fresh engine with a data folder of its own and a fixed calendar, for SDK and
// analytics tests; and reading the events file back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/sdk/event_sink.h"

namespace bailo::testing_sdk {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string base = (std::filesystem::temp_directory_path() / "bailo-sdk-XXXXXX").string();
        if (char* made = ::mkdtemp(base.data())) path = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct SdkFixture : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        prepare();
    }
    // A new process on the same data folder.
    void restart() {
        engine.reset();
        engine = std::make_unique<Engine>();
        prepare();
    }
    void prepare() {
        LocalDateTime t;
        (void)parseDateTime("2024-05-01T12:00:00", t);
        engine->setWallClock(std::make_unique<FixedWallClock>(t));
        device().dataDir = dir.path.string();
        device().deviceId = "0123456789abcdef";
        engine->scenes().registerScene("S", [](Scene&) {});
        engine->start("S");
    }
    [[nodiscard]] std::filesystem::path eventsFile() const { return dir.path / "analytics" / "events.jsonl"; }
    // Everything queued so far is on disk (and posted).
    std::vector<std::string> flushedLines() {
        sdk::eventSink().flush();
        return readLines(eventsFile());
    }
};

} // namespace bailo::testing_sdk
