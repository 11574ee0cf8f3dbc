// UI scripts: one command a line, '#' starts a comment, arguments split on spaces with
// "double quotes" for text holding spaces (\" and \n inside quotes). The whole script is
// checked before it runs: an unknown command or operation, or a wrong argument count, is a
// bad script (exit code 2) naming its line; the first failed expectation stops the run
// (exit code 1) naming its line.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace bailo {

struct ScriptLine {
    int number = 0;
    std::string command;
    std::vector<std::string> args;
};

class ScriptRunner {
public:
    // A command's result: empty on success, else what failed.
    using Handler = std::function<std::string(ScriptRunner&, const ScriptLine&)>;
    // Checks a line before the run (beyond the argument count); empty when fine.
    using Validator = std::function<std::string(const ScriptLine&)>;
    struct Command {
        int minArgs = 0;
        int maxArgs = 0;
        std::string usage;
        Handler run;
        Validator validate;
    };

    explicit ScriptRunner(Engine& engine);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    void addCommand(const std::string& name, Command command);
    [[nodiscard]] bool hasCommand(const std::string& name) const { return commands_.contains(name); }

    // Exit codes.
    static constexpr int kOk = 0, kFailed = 1, kBadScript = 2;

    // Parses and checks; on failure `message` names the line.
    [[nodiscard]] int load(const std::string& text, const std::string& sourceName);
    [[nodiscard]] int run();
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

    [[nodiscard]] Engine& engine() noexcept { return engine_; }
    [[nodiscard]] const LogCapture& logs() const noexcept { return *logs_; }
    // Runs frames until `condition` or until `maxSeconds` of game time pass.
    bool runFramesUntil(const std::function<bool()>& condition, double maxSeconds);
    // Runs frames until `condition` or until `maxSeconds` pass on the wall clock: for waits on
    // a worker's thread (the encoder's end, a file copy), which headless frames outrun in game
    // time however slow the machine is.
    bool runFramesUntilWall(const std::function<bool()>& condition, double maxSeconds);

    static std::vector<std::string> tokenize(const std::string& line, std::string& error);

private:
    void addBuiltins();
    Engine& engine_;
    std::unique_ptr<LogCapture> logs_;
    std::map<std::string, Command> commands_;
    std::vector<ScriptLine> lines_;
    std::string source_;
    std::string message_;
};

} // namespace bailo
