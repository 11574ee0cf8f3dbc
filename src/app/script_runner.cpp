/*
 * Parses a UI script, checks it and plays it against the engine one command at a time. load()
 * turns the text into numbered lines and checks them against the command table; run() then looks
 * the commands up again and calls their handlers in script order. run() itself runs no frames:
 * handlers move the app on, directly or through the two runFramesUntil helpers. Commands have to
 * be in the table before load(), and handlers rely on the checks made there. A non-empty string
 * from a handler is a failure, kept in message_ with the source name and line number.
 */
#include "app/script_runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/core/bindings.h"
#include "platform/prefs/prefs.h"

namespace bailo {

namespace {

// The whole string has to be one decimal int: from_chars skips no spaces and takes no leading '+',
// and the pointer check turns down a tail. So '-3' passes, while '+3', '3x' and a value too big
// for int fail.
bool toInt(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// An empty string leaves end at the start, which is also its end, so it needs its own test.
// isfinite turns down 'nan', 'inf' and an overflow such as '1e999'; '2.5s' fails because end stops
// at the 's'.
bool toDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
}

// An argument that is not there passes, so the check also serves optional ones; load() has already
// counted the required ones.
std::string needInt(const ScriptLine& l, std::size_t i) {
    int v;
    return i < l.args.size() && !toInt(l.args[i], v) ? "'" + l.args[i] + "' is not an integer" : "";
}

std::string needNumber(const ScriptLine& l, std::size_t i) {
    double v;
    return i < l.args.size() && (!toDouble(l.args[i], v) || v < 0)
               ? "'" + l.args[i] + "' is not a number of seconds"
               : "";
}

} // namespace

// The log capture is created here, before load() or run(), so that expect-log and wait-log can
// match lines logged while the script's earlier commands ran.
ScriptRunner::ScriptRunner(Engine& engine) : engine_(engine), logs_(std::make_unique<LogCapture>()) {
    addBuiltins();
}

ScriptRunner::~ScriptRunner() = default;

void ScriptRunner::addCommand(const std::string& name, Command command) {
    commands_[name] = std::move(command);
}

// Splits on spaces, tabs and carriage returns, so Windows line ends do no harm. A quote or '#' has
// its meaning just at the start of a token: 'a#b' is one token. A pair of quotes with nothing
// between gives an empty argument. error is set on a missing end quote and otherwise left as it
// was, so the caller passes in an empty string.
std::vector<std::string> ScriptRunner::tokenize(const std::string& line, std::string& error) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken here, so an escaped quote does not
                // close the text. An escaped n or t becomes a newline or a tab; other characters
                // stand for themselves, so two backslashes give one.
                if (c == '\\' && i < line.size()) {
                    char n = line[i++];
                    tok += n == 'n' ? '\n' : n == 't' ? '\t' : n;
                } else {
                    tok += c;
                }
            }
            if (!closed) {
                error = "unterminated quote";
                return {};
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        out.push_back(std::move(tok));
    }
    return out;
}

// Stops at the first bad line, with message_ naming it; the lines before it stay in lines_, so
// run() is for a script that loaded with kOk. Loading again replaces the former script.
int ScriptRunner::load(const std::string& text, const std::string& sourceName) {
    source_ = sourceName;
    lines_.clear();
    int number = 0;
    std::size_t pos = 0;
    // The last line sets pos past the end, so text without a final newline is still read and the
    // loop ends. With 'quit' and a newline (size 5) the first pass sets pos to 5; the second reads
    // an empty line and sets it to 6.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++number;
        std::string err;
        auto tokens = tokenize(raw, err);
        auto fail = [&](const std::string& what) {
            message_ = source_ + ":" + std::to_string(number) + ": " + what;
            return kBadScript;
        };
        if (!err.empty()) return fail(err);
        if (tokens.empty()) continue;
        ScriptLine line{number, tokens[0], {tokens.begin() + 1, tokens.end()}};
        auto it = commands_.find(line.command);
        if (it == commands_.end()) return fail("unknown command '" + line.command + "'");
        const Command& c = it->second;
        int n = static_cast<int>(line.args.size());
        // A negative maxArgs means no upper limit. With {1, 2}, as wait-scene has, 0 or 3
        // arguments fail and the message says 'takes 1 to 2'.
        if (n < c.minArgs || (c.maxArgs >= 0 && n > c.maxArgs))
            return fail(line.command + " takes " +
                        (c.minArgs == c.maxArgs
                             ? std::to_string(c.minArgs)
                             : std::to_string(c.minArgs) + " to " +
                                   (c.maxArgs < 0 ? std::string("any") : std::to_string(c.maxArgs))) +
                        " argument(s), got " + std::to_string(n) + " (usage: " + line.command + " " +
                        c.usage + ")");
        // The validator runs after the count check, so it may read the required arguments without
        // testing that they exist.
        if (c.validate)
            if (std::string v = c.validate(line); !v.empty()) return fail(line.command + ": " + v);
        lines_.push_back(std::move(line));
    }
    return kOk;
}

// The first handler that returns text ends the run with kFailed. A quit request ends it too, but
// with kOk: the lines after it are skipped, expectations included.
int ScriptRunner::run() {
    for (const ScriptLine& line : lines_) {
        const Command& c = commands_.at(line.command);
        std::string result = c.run(*this, line);
        if (!result.empty()) {
            message_ = source_ + ":" + std::to_string(line.number) + ": " + line.command + ": " + result;
            return kFailed;
        }
        if (engine_.quitRequested()) break;
    }
    message_.clear();
    return kOk;
}

// The condition is tested before a frame runs, so one that already holds costs no game time. When
// a limit or a quit stops the loop it is asked once more for the result, so it has to stand being
// called twice in a row.
bool ScriptRunner::runFramesUntil(const std::function<bool()>& condition, double maxSeconds) {
    double until = engine_.time().time + maxSeconds;
    // Frames are counted too, so a paused game clock cannot hang the run; a real-time clock
    // (a window) may run far more frames a second than a headless one.
    double perSecond = engine_.clock().realTime() ? 2000 : 240;
    // With 30 seconds the limit is 30 * 240 + 240 = 7440 frames headless and 60240 with a
    // real-time clock. The extra 240 leave room for short waits, where the product is close to
    // zero.
    std::int64_t frameLimit =
        engine_.time().frameCount + static_cast<std::int64_t>(maxSeconds * perSecond) + 240;
    while (!condition()) {
        if (engine_.time().time >= until || engine_.time().frameCount >= frameLimit ||
            engine_.quitRequested())
            return condition();
        engine_.frame();
    }
    return true;
}

// steady_clock is used so that a change of the system's time cannot stretch or cut the wait. A
// negative limit counts as 0, which tests the condition without running a frame. Frames are not
// limited here.
bool ScriptRunner::runFramesUntilWall(const std::function<bool()>& condition, double maxSeconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.0, maxSeconds)));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until || engine_.quitRequested()) return condition();
        engine_.frame();
    }
    return true;
}

void ScriptRunner::addBuiltins() {
    addCommand("call", {1, -1, "Class.operation [args...]",
                        [](ScriptRunner&, const ScriptLine& l) -> std::string {
                            auto dot = l.args[0].find('.');
                            std::string cls = l.args[0].substr(0, dot), op = l.args[0].substr(dot + 1);
                            // The live component is looked up when the line runs, since the scene
                            // that holds it may not be loaded while the script is checked.
                            Component* target = findComponentByClass(cls);
                            if (!target) return "no live " + cls + " in the active or persistent scene";
                            // The pointer needs no test: the validator has already found the same
                            // class and operation.
                            const Bindings::Operation* o = bindings().find(cls, op);
                            return o->invoke(*target, {l.args.begin() + 1, l.args.end()});
                        },
                        [](const ScriptLine& l) -> std::string {
                            auto dot = l.args[0].find('.');
                            if (dot == std::string::npos || dot == 0 || dot + 1 == l.args[0].size())
                                return "'" + l.args[0] + "' is not Class.operation";
                            std::string cls = l.args[0].substr(0, dot), op = l.args[0].substr(dot + 1);
                            if (!bindings().hasClass(cls)) return "unknown class '" + cls + "'";
                            const Bindings::Operation* o = bindings().find(cls, op);
                            if (!o) return "unknown operation '" + op + "' of " + cls;
                            // The name is itself an argument, hence the - 1: 'call Stage.play 2'
                            // has two arguments and passes one on.
                            if (static_cast<int>(l.args.size()) - 1 != o->arity)
                                return cls + "." + op + " takes " + std::to_string(o->arity) +
                                       " argument(s), got " + std::to_string(l.args.size() - 1);
                            return {};
                        }});
    addCommand("wait", {1, 1, "SECONDS",
                        [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                            double s = std::strtod(l.args[0].c_str(), nullptr);
                            double target = r.engine().time().time + s;
                            // The wait gets one second more than asked, so that the target time
                            // ends it before the limit does. 1e-9 absorbs rounding in the sum of
                            // frame times, which could otherwise cost one frame more.
                            r.runFramesUntil([&] { return r.engine().time().time + 1e-9 >= target; }, s + 1);
                            // A quit during the wait is a success, and run() then stops.
                            // Otherwise, falling short means that frames ran without the game
                            // clock moving far enough.
                            return r.engine().time().time + 1e-9 >= target || r.engine().quitRequested()
                                       ? ""
                                       : "game time did not advance (time scale 0?)";
                        },
                        [](const ScriptLine& l) { return needNumber(l, 0); }});
    addCommand("frames", {1, 1, "N",
                          [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                              int n = std::atoi(l.args[0].c_str());
                              for (int i = 0; i < n && !r.engine().quitRequested(); ++i) r.engine().frame();
                              return {};
                          },
                          [](const ScriptLine& l) { return needInt(l, 0); }});
    addCommand("wait-scene",
               {1, 2, "NAME [TIMEOUT_SECONDS]",
                [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                    double timeout = l.args.size() > 1 ? std::strtod(l.args[1].c_str(), nullptr) : 30.0;
                    auto& sm = r.engine().scenes();
                    bool ok = r.runFramesUntil(
                        [&] { return sm.activeSceneName() == l.args[0] && !sm.loadPending(); }, timeout);
                    if (ok) {
                        r.engine().frame(); // the scene's components have started: what a person first sees
                        return {};
                    }
                    return "scene '" + l.args[0] + "' not reached within " +
                           (l.args.size() > 1 ? l.args[1] : std::string("30")) + " s; active scene is '" +
                           sm.activeSceneName() + "'";
                },
                [](const ScriptLine& l) { return needNumber(l, 1); }});
    addCommand("expect-scene", {1, 1, "NAME", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                                    std::string active = r.engine().scenes().activeSceneName();
                                    return active == l.args[0] ? ""
                                                               : "expected scene '" + l.args[0] +
                                                                     "', active scene is '" + active + "'";
                                }});
    addCommand("set-pref-int", {2, 2, "KEY VALUE",
                                [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                    prefs().setInt(l.args[0], std::atoi(l.args[1].c_str()));
                                    prefs().save();
                                    return {};
                                },
                                [](const ScriptLine& l) { return needInt(l, 1); }});
    addCommand("set-pref-string", {2, 2, "KEY VALUE", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                       prefs().setString(l.args[0], l.args[1]);
                                       prefs().save();
                                       return {};
                                   }});
    addCommand("expect-pref-int", {2, 2, "KEY VALUE",
                                   [](ScriptRunner&, const ScriptLine& l) -> std::string {
                                       if (!prefs().hasKey(l.args[0]))
                                           return "key '" + l.args[0] + "' is absent";
                                       int want = std::atoi(l.args[1].c_str());
                                       // The fallback is chosen to differ from the expected value
                                       // (1 when 0 is expected, else 0), so that a read that falls
                                       // back cannot pass for a match.
                                       int got = prefs().getInt(l.args[0], want == 0 ? 1 : 0);
                                       return got == want
                                                  ? ""
                                                  : "key '" + l.args[0] + "' is " + std::to_string(got) +
                                                        ", expected " + l.args[1];
                                   },
                                   [](const ScriptLine& l) { return needInt(l, 1); }});
    addCommand("expect-pref-string",
               {2, 2, "KEY VALUE", [](ScriptRunner&, const ScriptLine& l) -> std::string {
                    if (!prefs().hasKey(l.args[0])) return "key '" + l.args[0] + "' is absent";
                    std::string got = prefs().getString(l.args[0], "\x01");
                    return got == l.args[1]
                               ? ""
                               : "key '" + l.args[0] + "' is \"" + got + "\", expected \"" + l.args[1] + "\"";
                }});
    addCommand("expect-log",
               {1, 1, "TEXT", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                    return r.logs().contains(l.args[0]) ? "" : "no log line contains \"" + l.args[0] + "\"";
                }});
    addCommand("expect-no-log",
               {1, 1, "TEXT", [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                    return r.logs().contains(l.args[0]) ? "a log line contains \"" + l.args[0] + "\"" : "";
                }});
    // Any further texts are failures already known: a line with one ends the wait at once.
    addCommand("wait-log",
               {1, 5, "TEXT [TIMEOUT_SECONDS [FAILURE_TEXT...]]",
                [](ScriptRunner& r, const ScriptLine& l) -> std::string {
                    double timeout = l.args.size() > 1 ? std::strtod(l.args[1].c_str(), nullptr) : 60.0;
                    std::string failure;
                    auto failed = [&] {
                        // Failure texts start at the third argument, so a script that gives them
                        // has to give the timeout as well.
                        for (std::size_t i = 2; i < l.args.size(); ++i) {
                            if (!r.logs().contains(l.args[i])) continue;
                            for (const LogCapture::Line& line : r.logs().lines())
                                if (line.text.find(l.args[i]) != std::string::npos) failure = line.text;
                            return true;
                        }
                        return false;
                    };
                    // The wanted text is looked for first, so the wait succeeds when both it and a
                    // failure text are in the log.
                    bool ok =
                        r.runFramesUntil([&] { return r.logs().contains(l.args[0]) || failed(); }, timeout);
                    if (!failure.empty()) return "failed: " + failure;
                    return ok ? ""
                              : "no log line contains \"" + l.args[0] + "\" within " +
                                    (l.args.size() > 1 ? l.args[1] : std::string("60")) + " s";
                },
                [](const ScriptLine& l) { return needNumber(l, 1); }});
    addCommand("quit", {0, 0, "", [](ScriptRunner& r, const ScriptLine&) -> std::string {
                            r.engine().requestQuit();
                            return {};
                        }});
}

} // namespace bailo
