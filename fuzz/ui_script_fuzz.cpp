// UI scripts on arbitrary bytes, parsed and checked the way `bailoteo script` does before it
// runs anything: loading never crashes and gives either a good script or a bad one whose
// message names a line that exists. The tokenizer keeps every token whole: a line's tokens,
// quoted again, read back as the same tokens. Nothing runs: no command handler is reached.
#include "app/script_runner.h"
#include "platform/core/bindings.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace bailo;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Something for `call` to name, with operations of each arity the app's bindings use.
class FuzzPanel : public Component {
    BAILO_COMPONENT(FuzzPanel)
public:
    void open() {}
    void select(int) {}
    void move(float, float) {}
    void rename(std::string, bool, double) {}
};

Engine* g_engine = nullptr;
ScriptRunner* g_runner = nullptr;

std::string quote(const std::string& token) {
    std::string out = "\"";
    for (const char c : token) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + '"';
}

void checkTokenizer(const std::string& line) {
    std::string error;
    const std::vector<std::string> tokens = ScriptRunner::tokenize(line, error);
    if (!error.empty()) {
        require(tokens.empty());
        return;
    }
    std::string again;
    for (const std::string& t : tokens) again += quote(t) + ' ';
    std::string error2;
    require(ScriptRunner::tokenize(again, error2) == tokens);
    require(error2.empty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log::setStderr(false);
    g_engine = new Engine();
    bindings().add<FuzzPanel>("open", &FuzzPanel::open);
    bindings().add<FuzzPanel>("select", &FuzzPanel::select);
    bindings().add<FuzzPanel>("move", &FuzzPanel::move);
    bindings().add<FuzzPanel>("rename", &FuzzPanel::rename);
    g_runner = new ScriptRunner(*g_engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int rc = g_runner->load(text, "fuzz");
    require(rc == ScriptRunner::kOk || rc == ScriptRunner::kBadScript);
    if (rc == ScriptRunner::kBadScript) {
        const std::string& m = g_runner->message();
        require(m.rfind("fuzz:", 0) == 0);
        int line = 0;
        const auto [end, ec] = std::from_chars(m.data() + 5, m.data() + m.size(), line);
        require(ec == std::errc() && end < m.data() + m.size() && *end == ':');
        require(line >= 1 && line <= 1 + std::count(text.begin(), text.end(), '\n'));
    }
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t nl = std::min(text.find('\n', pos), text.size());
        checkTokenizer(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return 0;
}
