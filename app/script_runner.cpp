/*
 * Plays a scenario against a running game: each script line is matched to a row of a command
 * table, and the row's handler acts on the app and prints a JSON line. Comments are stripped
 * first, then the line is kept both as text and as words, so that object paths may hold spaces.
 * Handlers that let time pass share one frame budget through step(). Queued input and scene
 * requests take effect only in a later frame, so a script has to advance frames before it looks at
 * the outcome. A failure travels back as false with a reason, and the first one ends the script.
 */
#include "app/script_runner.h"

#include "app/ads_commands.h"
#include "app/game_app.h"
#include "platform/audio_source.h"
#include "platform/audio_system.h"
#include "platform/data_file.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "platform/world.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <iomanip>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

namespace chainrunner {

using eng::Json;

namespace {

// The carriage return counts as a blank, so a script with Windows line endings does not leave one
// stuck to the last path or argument.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Runs of blanks vanish here, so joining the words again may not give back the original text.
// Handlers that need exact spacing use Line::rest instead.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Works on its own copy. Text made only of blanks is emptied by the first loop and comes back as
// an empty string.
std::string trim(std::string s) {
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return s.substr(i);
}

// Any number strtod reads, as long as it is finite (for slider positions).
bool parseNumber(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // Empty text leaves end at its start, which is also its end, hence the separate test. "3px"
    // stops at the p and is refused. v is written even when the answer is false, so callers must
    // not use it then.
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(v);
}

// A count: decimal digits only (no sign, point, exponent or 0x), at most `max`.
bool parseCount(const std::string& s, std::int64_t max, std::int64_t& v) {
    // Eighteen digits always fit in 64 bits, the largest being 999999999999999999, so the
    // conversion below cannot overflow. The limit counts leading zeros too.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && v <= max;
}

// A duration: decimal digits with an optional fraction ("12", "0.5", "2."), at most `max`.
bool parseDecimal(const std::string& s, double max, double& v) {
    // Only digits and one point get through, so signs, exponents, "inf" and "nan" are already out.
    // With at most 32 characters the value is finite and not negative, which leaves max as the
    // only bound to test.
    if (s.empty() || s.size() > 32) return false;
    bool digits = false, point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    // Refuses a lone ".", which passes the loop but holds no number.
    if (!digits) return false;
    v = std::strtod(s.c_str(), nullptr);
    return v <= max;
}

// from_chars reads a minus but not a plus, so a leading plus is stepped over: "+7" gives 7.
// 2147483648 does not fit and is refused, as is "7x", where reading stops before the end.
bool parseInt32(const std::string& s, std::int32_t& v) {
    const char* b = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// The first component of the named type (or a type derived from it) on the object.
eng::Component* componentOf(const eng::GameObject& o, const std::string& type) {
    // When an object carries several matching components, only the first in its list can be
    // reached by a script. The object keeps ownership of the component returned.
    for (const auto& c : o.components())
        if (eng::typeMatches(*c, type)) return c.get();
    return nullptr;
}

// Walks depth first and lists a parent before its children. The mark follows activeInHierarchy and
// not the object's own switch, which `dump active` shows separately.
void collectTree(eng::GameObject* o, Json& out) {
    out.push_back(o->path() + (o->activeInHierarchy() ? "" : " (inactive)"));
    for (eng::GameObject* c : o->transform().children())
        collectTree(c, out);
}

Json vec(glm::vec3 v) { return Json::array({v.x, v.y, v.z}); }

// Euler angles in degrees in the order scene files use (yaw about y, then pitch about x, then roll
// about z), so a dumped rotation reads like the one written in the file.
glm::vec3 eulerDegrees(glm::quat q) {
    // For yaw times pitch times roll, the third column of the matrix is (sin y cos x, -sin x, cos
    // y cos x), and the second row starts with cos x sin z, cos x cos z. Each angle is read from
    // those entries; glm indexes the column first, so m[2][1] is the -sin x.
    const glm::mat3 m = glm::mat3_cast(q);
    // Rounding can push the entry slightly past 1, where asin would give NaN, hence the clamp.
    // Pitch comes out between -90 and 90 and the other two angles between -180 and 180, so a yaw
    // written as 270 is printed as about -90.
    const float x = std::asin(std::clamp(-m[2][1], -1.0f, 1.0f));
    const float y = std::atan2(m[2][0], m[2][2]);
    const float z = std::atan2(m[0][1], m[1][1]);
    return glm::degrees(glm::vec3(x, y, z));
}

// Always returns false, so a handler can store its reason and leave in one statement. A null error
// means the caller does not want the reason.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// TYPE.NAME split at the first dot; false when either part is empty.
bool splitTarget(const std::string& target, std::string& type, std::string& name) {
    // Only the first dot separates, so "A.b.c" gives the type "A" and the name "b.c". The outputs
    // are left untouched when the text is refused.
    const auto dot = target.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) return false;
    type = target.substr(0, dot);
    name = target.substr(dot + 1);
    return true;
}

// The outcome of a load is read from the log lines written since mark. That ties this function to
// the wording of those messages: if one of the two prefixes changes where it is logged, a failed
// load would be reported as a success. The first matching line becomes the reason.
bool sceneLoadFailed(std::uint64_t mark, std::string* why) {
    for (const std::string& l : eng::log().since(mark))
        if (l.rfind("scene load failed", 0) == 0 || l.rfind("Scene ", 0) == 0) {
            if (why) *why = l;
            return true;
        }
    return false;
}

} // namespace

// Steps over n words and returns what follows with its inner spacing kept. For "load My  Level"
// and n = 1 the result is "My  Level", with both spaces. Asking for more words than there are
// gives an empty string.
std::string ScriptRunner::Line::rest(std::size_t n) const {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        while (pos < text.size() && !isSpace(text[pos]))
            ++pos;
    }
    return trim(text.substr(std::min(pos, text.size())));
}

// Serves commands whose path is followed by one last argument. "slider UI/My Bar 0.5" with n = 1
// leaves "UI/My Bar 0.5" and then "UI/My Bar". If only one word follows the first n, the result is
// empty.
std::string ScriptRunner::Line::restBeforeLast(std::size_t n) const {
    std::string r = rest(n);
    std::size_t end = r.size();
    while (end > 0 && !isSpace(r[end - 1]))
        --end;
    return trim(r.substr(0, end));
}

// The commands. Rows are grouped as the README lists them.
const ScriptRunner::Command ScriptRunner::s_commands[] = {
    {"load", "load NAME | load #INDEX",
     "load a scene of the build list by name or build index; runs the frame that switches", &ScriptRunner::load},
    {"load-file", "load-file PATH", "load a scene file; runs the frame that switches", &ScriptRunner::loadFile},
    {"frames", "frames N", "advance N frames (0 to 1000000)", &ScriptRunner::frames},
    {"seconds", "seconds S",
     "advance frames until S seconds of game time have passed (0 to 10000); fails when game time stands still",
     &ScriptRunner::seconds},
    {"press", "press PATH",
     "click a button directly, whatever covers it (its listeners run in the next frame); ok is false for a button "
     "that is off or not interactable",
     &ScriptRunner::press},
    {"slider", "slider PATH VALUE",
     "set a slider to a finite value directly (delivered in the next frame), clamped to its range; the line echoes "
     "the value it will hold",
     &ScriptRunner::slider},
    {"tap", "tap X Y",
     "touch and release at window pixel X Y (origin top-left, y down), routed as a finger: ads, then UI, then play "
     "area (its events run in the next frame)",
     &ScriptRunner::tap},
    {"drag", "drag X0 Y0 X1 Y1 SECONDS",
     "put a finger down at X0 Y0, move it to X1 Y1 over the frames of SECONDS of game time, lift it; routed as tap",
     &ScriptRunner::drag},
    {"call", "call PATH TYPE.OPERATION [ARG]", "call a registered operation now", &ScriptRunner::call},
    {"set", "set KEY VALUE", "write a stored setting (a 32-bit whole number)", &ScriptRunner::set},
    {"clear", "clear", "clear every stored setting", &ScriptRunner::clear},
    {"autoplay", "autoplay on|off", "the autoplayer steers before each frame", &ScriptRunner::autoplay},
    {"active", "active PATH on|off", "switch an object on or off", &ScriptRunner::active},
    {"screenshot", "screenshot PATH",
     "draw the current frame offscreen to a PNG; `covered` lists what stands over the game (consent dialog, "
     "full-screen ad, landing page); a picture that cannot be written fails the line",
     &ScriptRunner::screenshot},
    {"dump prefs", "dump prefs", "stored settings, and whether saving works", &ScriptRunner::dumpPrefs},
    {"dump scene", "dump scene", "active scene, build index, time scale, frame, game time and whether the game quit",
     &ScriptRunner::dumpScene},
    {"dump log", "dump log", "log lines since the last dump log", &ScriptRunner::dumpLog},
    {"dump tree", "dump tree", "every object path", &ScriptRunner::dumpTree},
    {"dump find", "dump find TYPE", "paths of active objects carrying that component type", &ScriptRunner::dumpFind},
    {"dump visible", "dump visible TYPE",
     "paths of active objects carrying that component type whose meshes lie wholly inside the drawn camera's view",
     &ScriptRunner::dumpVisible},
    {"dump active", "dump active PATH", "whether the object exists, is active, and its own switch",
     &ScriptRunner::dumpActive},
    {"dump text", "dump text PATH", "the text of the object's label", &ScriptRunner::dumpText},
    {"dump position", "dump position PATH",
     "world and local position, rotation (degrees) and scale; a UI object's rectangle in window pixels",
     &ScriptRunner::dumpPosition},
    {"dump field", "dump field PATH TYPE.FIELD", "a component field, run-time state or `enabled` (read only)",
     &ScriptRunner::dumpField},
    {"dump static", "dump static TYPE.FIELD", "a static field of a component type", &ScriptRunner::dumpStatic},
    {"dump ads", "dump ads", "the ads SDK (ads, overlays, throttle, request log, ...) and the ad wrapper's fields",
     &ScriptRunner::dumpAds},
    {"ads", "ads fill UNIT|* on|off | fail UNIT CODE [N] | showfail UNIT CODE | close | click | reward",
     "steer the simulated ad network: fill, forced load or show failures (UNIT one of the game's ad unit ids), "
     "close or click the topmost ad, end a rewarded countdown",
     &ScriptRunner::ads},
    {"clock", "clock jump DURATION", "move the virtual UTC clock alone (3h59m, 90s, 1d); not past the end of 2261",
     &ScriptRunner::clock},
    {"dump sound", "dump sound PATH",
     "the object's sound source: clip, playing, enabled, one-shots sounding, volume, listener volume",
     &ScriptRunner::dumpSound},
};

// The span views the static table above, so it stays valid for the whole run. Both the help and
// the lookup go through it, so a new row shows up in both.
std::span<const ScriptRunner::Command> ScriptRunner::commands() { return {s_commands, std::size(s_commands)}; }

void ScriptRunner::printHelp(std::ostream& out) {
    out << "Scenario script commands (one per line; '#' at the start of a line or standing alone starts a "
           "comment):\n";
    out << "(tap and drag take pixels of the window, --size, 540 x 960 by default: origin top-left, x right, y "
           "down)\n";
    // The width is a minimum: a longer usage, such as that of ads, is printed whole and pushes its
    // help to the right. setw lasts for one output only and so is set again for each row.
    for (const Command& c : commands())
        out << "  " << std::left << std::setw(34) << c.usage << " " << c.help << "\n";
}

std::string ScriptRunner::stripComment(const std::string& line) {
    // A '#' starts a comment at the start of the line (after blanks) or as a word of its own, so
    // "load #2" keeps its build index.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#') continue;
        // True when nothing but blanks stands before the '#'. In that case the text after it does
        // not matter, so "#2" at the start of a line is a comment.
        const bool atStart = line.find_first_not_of(" \t") == i;
        // In "load #2" the sign is followed by a digit and stays, while "press A # note" is cut to
        // "press A ". The test i > 0 guards the look at the previous character.
        const bool alone = i > 0 && isSpace(line[i - 1]) && (i + 1 == line.size() || isSpace(line[i + 1]));
        if (atStart || alone) return line.substr(0, i);
    }
    return line;
}

// Stops at the first line that fails, and what earlier lines did to the game stays done. The
// counter includes blank and comment lines, so the number in an error matches the script as an
// editor shows it. An empty script succeeds.
bool ScriptRunner::run(std::istream& in, const std::string& name, std::string* error) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A script saved by an editor that marks its files as UTF-8 starts with a byte order
        // mark; it belongs to the file, not to the first command.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Has to follow the removal of the byte order mark. With those bytes still in front, a '#'
        // on the first line would be neither at the start nor alone, and the comment would run as
        // a command.
        line = stripComment(line);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string why;
        bool ok;
        // Turns an exception from a handler into an ordinary failure, so that the message still
        // names the script line that caused it.
        try {
            ok = execute(line, &why);
        } catch (const std::exception& e) {
            ok = false;
            why = std::string("internal error: ") + e.what();
        }
        if (!ok) {
            if (error) *error = name + ":" + std::to_string(number) + ": " + why + " (in: " + trim(line) + ")";
            m_out.flush();
            return false;
        }
        // Flushed after each command, so a program reading through a pipe sees a result before the
        // next command runs.
        m_out.flush();
    }
    return true;
}

bool ScriptRunner::execute(const std::string& text, std::string* error) {
    // Keeps the line in both forms: the trimmed text for arguments with spaces, and the words for
    // counting and for plain values.
    Line l{trim(text), splitWords(text)};
    if (l.words.empty()) return true;
    std::string key = l.words[0];
    if (key == "dump") {
        if (l.words.size() < 2) return fail(error, "dump needs what to show");
        // Builds the two-word name with a single space, however many blanks the script used, so
        // "dump   log" still finds its row.
        key += " " + l.words[1];
    }
    // The name must match exactly, including case. Handlers are stored as member pointers, so each
    // is called on this runner, and its result becomes the result of the line.
    for (const Command& c : commands())
        if (c.name == key) return (this->*c.run)(l, error);
    if (l.words[0] == "dump") return fail(error, "unknown dump '" + l.words[1] + "'");
    return fail(error, "unknown command '" + l.words[0] + "'");
}

namespace {
// Output is JSON text; bytes that are not UTF-8 (an echoed argument, a stored key) are replaced,
// never thrown over.
void emitTo(std::ostream& out, const Json& j) { out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }
} // namespace

// A negative budget means no limit and 0 means that none is left. The frame is paid for before it
// runs: with a budget of 3, three calls advance the game and the fourth fails without touching it.
bool ScriptRunner::step(std::string* error) {
    if (m_budget == 0) return fail(error, "frame budget used up");
    if (m_budget > 0) --m_budget;
    m_app.step();
    return true;
}

// Each command looks its path up afresh, since a frame in between may have switched scenes. Pass a
// null error where a missing object is an answer and not a failure, as dumpActive does.
eng::GameObject* ScriptRunner::object(const std::string& path, std::string* error) const {
    eng::GameObject* o = m_app.world().findPath(path);
    if (!o && error) *error = "no object at '" + path + "'";
    return o;
}

// Scenes and time

bool ScriptRunner::finishLoad(const std::string& cmd, const std::string& arg, bool requested, std::uint64_t logMark,
                              std::string* error) {
    eng::World& w = m_app.world();
    // Taken as a copy before the frame runs, because the active scene may be another one
    // afterwards. Since paths are compared, loading the scene that is already active reports ok as
    // true and switched as false.
    const std::string before = w.scenes().activeScene().path.string();
    std::string why;
    bool ok = requested;
    if (ok) {
        if (!step(error)) return false; // the switch happens at the start of the next frame
        // An accepted request can still fail while the frame carries it out, so the log decides
        // the final result.
        ok = !sceneLoadFailed(logMark, &why);
    } else {
        // A refused request runs no frame and spends no budget. Only the reason is wanted from
        // this call, and the line below supplies a general one when the log holds none.
        sceneLoadFailed(logMark, &why);
        if (why.empty()) why = "the scene could not be loaded";
    }
    const bool switched = ok && w.scenes().activeScene().path.string() != before;
    Json j = {{"cmd", cmd}, {"arg", arg}, {"ok", ok}, {"scene", w.scenes().activeScene().name}, {"switched", switched}};
    if (!ok) j["error"] = why;
    emitTo(m_out, j);
    // A failed load has already printed its JSON line with the error; returning false then ends
    // the script as well.
    return ok || fail(error, why);
}

bool ScriptRunner::load(const Line& l, std::string* error) {
    eng::World& w = m_app.world();
    const std::string arg = l.rest(1);
    if (arg.empty()) return fail(error, "load needs a scene name or #index");
    // The mark must be taken before the request, since a refusal may be logged at once and would
    // otherwise fall outside the search.
    const std::uint64_t mark = eng::log().written();
    bool requested;
    if (arg[0] == '#') {
        std::int64_t idx;
        // The limit keeps the cast to int below in range. A lone "#" leaves no digits and is
        // refused here as a bad index.
        if (!parseCount(arg.substr(1), INT32_MAX, idx)) return fail(error, "bad build index '" + arg + "'");
        requested = w.scenes().request(static_cast<int>(idx));
    } else {
        requested = w.scenes().request(arg);
    }
    return finishLoad("load", arg, requested, mark, error);
}

bool ScriptRunner::loadFile(const Line& l, std::string* error) {
    const std::string arg = l.rest(1);
    if (arg.empty()) return fail(error, "load-file needs a file");
    const std::uint64_t mark = eng::log().written();
    std::string text, why;
    // Reading the file first shows whether it can be read at all, and why not. The text itself is
    // not used, as the scene system is given the path.
    if (!eng::readDataFile(arg, text, &why)) {
        // Written with the prefix that sceneLoadFailed looks for, so finishLoad finds this reason
        // in the same way as any other load failure.
        eng::log().write("scene load failed: " + why);
        return finishLoad("load-file", arg, false, mark, error);
    }
    // The comma operator makes the request first and then passes true. Whether the file holds a
    // usable scene shows only after the frame, through the log.
    return finishLoad("load-file", arg, (m_app.world().scenes().requestFile(arg), true), mark, error);
}

bool ScriptRunner::frames(const Line& l, std::string* error) {
    std::int64_t n;
    if (l.words.size() != 2 || !parseCount(l.words[1], kScriptMaxFrames, n))
        return fail(error, "frames needs a whole count from 0 to " + std::to_string(kScriptMaxFrames));
    eng::World& w = m_app.world();
    // If the budget runs out part way, the frames already run stay run and no JSON line is
    // printed. A count of 0 runs none and just reports the current frame and time.
    for (std::int64_t i = 0; i < n; ++i)
        if (!step(error)) return false;
    emitTo(m_out, {{"cmd", "frames"}, {"frame", w.time().frame}, {"time", w.time().gameTime}});
    return true;
}

bool ScriptRunner::seconds(const Line& l, std::string* error) {
    double s;
    if (l.words.size() != 2 || !parseDecimal(l.words[1], kScriptMaxSeconds, s))
        return fail(error, "seconds needs a decimal duration from 0 to " +
                               std::to_string(static_cast<int>(kScriptMaxSeconds)));
    eng::World& w = m_app.world();
    // The target lies on the game clock, so the number of frames needed depends on how fast game
    // time passes, not only on the frame delta.
    const double end = w.time().gameTime + s;
    // lastMove holds the real time at which game time last changed. The loop measures a standstill
    // from there, so a short pause does not fail the command.
    double lastMove = w.time().realTime, lastGame = w.time().gameTime;
    std::int64_t steps = 0;
    // Adding up deltas such as 1/60 can end a hair below the target. The small tolerance keeps
    // that from costing one frame too many.
    while (w.time().gameTime + 1e-9 < end) {
        if (w.time().realTime - lastMove >= kScriptStallSeconds) {
            // Say what holds the game: a full-screen ad over it, or the time scale.
            std::string held;
            // The consent dialog is left out of the list, so the advice to use ads close appears
            // only when something else is on screen.
            for (const std::string& what : m_app.coveredBy())
                if (what != "consent dialog") held += (held.empty() ? "" : ", ") + what;
            return fail(error, "game time has not passed for " + std::to_string(static_cast<int>(kScriptStallSeconds)) +
                                   " s (time scale " + std::to_string(w.timeScale()) +
                                   (held.empty() ? "" : "; on screen: " + held) + "); use frames to wait" +
                                   (held.empty() ? "" : " or ads close to end the ad"));
        }
        // Catches game time that crawls without stopping. The standstill test above misses that
        // case, since each tiny change resets lastMove.
        if (++steps > kScriptMaxFrames)
            return fail(error,
                        "game time passes too slowly: more than " + std::to_string(kScriptMaxFrames) + " frames");
        if (!step(error)) return false;
        // An exact comparison is right here, as the question is whether the clock moved at all and
        // not by how much.
        if (w.time().gameTime != lastGame) {
            lastGame = w.time().gameTime;
            lastMove = w.time().realTime;
        }
    }
    emitTo(m_out, {{"cmd", "seconds"}, {"frame", w.time().frame}, {"time", w.time().gameTime}});
    return true;
}

// Input

bool ScriptRunner::press(const Line& l, std::string* error) {
    const std::string path = l.rest(1);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    auto* b = o->getComponent<eng::Button>();
    if (!b) return fail(error, "'" + path + "' has no Button");
    // Read before the click, so it describes the button as it was when pressed. A button that is
    // off makes ok false but does not fail the line, and the script goes on.
    const bool live = b->interactable && b->isActiveAndEnabled();
    b->click();
    emitTo(m_out, {{"cmd", "press"}, {"path", path}, {"ok", live}});
    return true;
}

bool ScriptRunner::slider(const Line& l, std::string* error) {
    double v;
    if (l.words.size() < 3) return fail(error, "slider needs PATH VALUE");
    // The limit of 1e30 keeps the later cast to float in range, since a float ends near 3.4e38.
    if (!parseNumber(l.words.back(), v) || std::fabs(v) > 1e30)
        return fail(error, "bad slider value '" + l.words.back() + "'");
    const std::string path = l.restBeforeLast(1);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    auto* s = o->getComponent<eng::Slider>();
    if (!s) return fail(error, "'" + path + "' has no Slider");
    // The value is only queued. Reading the slider now would give the old value, which is why the
    // reported one is worked out below.
    m_app.world().ui().queueValue(*s, static_cast<float>(v));
    // The slider clamps to its range as it takes the value: the line says what it will hold.
    const double lo = std::min(s->minValue, s->maxValue), hi = std::max(s->minValue, s->maxValue);
    // std::clamp needs its lower bound first, hence the min and max above, which also cover a
    // slider whose minimum exceeds its maximum. With a range of 0 to 1, a VALUE of 3 is printed as
    // 1.
    emitTo(m_out, {{"cmd", "slider"}, {"path", path}, {"value", std::clamp(v, lo, hi)}});
    return true;
}

// The pointer commands send their events through the window's own routing, so what a finger
// could not reach (a button under a full-screen ad or a panel) they do not reach either.
namespace {

// A window pixel coordinate: finite, and no further from the window than it is large.
bool parseScreen(const std::string& s, double& v) { return parseNumber(s, v) && std::fabs(v) <= 1e6; }

// Both callers use this after the finger goes down and before it lifts, while pressed() can still
// name the widget being held.
Json pointerReport(GameApp& app, const char* cmd, bool taken, glm::vec2 canvas) {
    // The widget the finger went down on; else the panel or card that caught it without acting
    // (a dialog over the buttons under it), which a finger reaches as surely as a button.
    eng::GameObject* under = app.world().ui().pressed();
    if (!under) under = app.world().ui().surface(canvas);
    Json j = {{"cmd", cmd}, {"canvas", Json::array({canvas.x, canvas.y})}};
    // An ad takes precedence: when it took the touch, object is null even if a widget lies at the
    // same point. "none" means that neither an ad nor the UI was hit.
    j["took"] = taken ? "ad" : under ? "ui" : "none";
    j["object"] = !taken && under ? Json(under->path()) : Json();
    return j;
}

} // namespace

bool ScriptRunner::tap(const Line& l, std::string* error) {
    double x, y;
    if (l.words.size() != 3 || !parseScreen(l.words[1], x) || !parseScreen(l.words[2], y))
        return fail(error, "tap needs X Y, window pixels from the top-left corner");
    const eng::CanvasPoint p = m_app.screenToCanvas({static_cast<float>(x), static_cast<float>(y)});
    const bool taken = m_app.pointer({eng::PointerEvent::Type::Down, p.pos, eng::InputEvent::kMousePointer});
    Json j = pointerReport(m_app, "tap", taken, p.pos);
    // Lifted at the same point with no frame in between, so the whole tap is sent before the next
    // step.
    m_app.pointer({eng::PointerEvent::Type::Up, p.pos, eng::InputEvent::kMousePointer});
    // x and y repeat the window pixels asked for, while canvas holds the same point after
    // conversion.
    j["x"] = x;
    j["y"] = y;
    emitTo(m_out, j);
    return true;
}

bool ScriptRunner::drag(const Line& l, std::string* error) {
    double c[4], s;
    // The checks run left to right and stop at the first failure, so no word is read before the
    // count is known to be six.
    bool ok = l.words.size() == 6 && parseDecimal(l.words[5], kScriptMaxSeconds, s);
    for (int i = 0; ok && i < 4; ++i)
        ok = parseScreen(l.words[1 + i], c[i]);
    if (!ok)
        return fail(error, "drag needs X0 Y0 X1 Y1 SECONDS (window pixels; seconds from 0 to " +
                               std::to_string(static_cast<int>(kScriptMaxSeconds)) + ")");
    const double dt = m_app.options().frameDt;
    // Rounds up, so 0.51 s at 1/60 takes 31 frames. The tolerance keeps a quotient that lands just
    // above a whole number, such as 30 for 0.5 s, from adding a frame. A duration of 0 gives no
    // frames, and the finger then goes down and up without a move.
    const auto frames = static_cast<std::int64_t>(std::ceil(s / dt - 1e-9));
    // A small delta can turn an allowed duration into a huge count: 1000 s at 0.0001 would be ten
    // million frames. This is tested before the finger goes down, so a refused drag leaves no
    // touch behind.
    if (frames > kScriptMaxFrames)
        return fail(error, "drag would take more than " + std::to_string(kScriptMaxFrames) + " frames");
    const glm::vec2 from(static_cast<float>(c[0]), static_cast<float>(c[1]));
    const glm::vec2 to(static_cast<float>(c[2]), static_cast<float>(c[3]));
    const auto id = eng::InputEvent::kMousePointer;
    const glm::vec2 start = m_app.screenToCanvas(from).pos;
    const bool taken = m_app.pointer({eng::PointerEvent::Type::Down, start, id});
    Json j = pointerReport(m_app, "drag", taken, start);
    // One move before each frame, evenly along the line; the finger lifts at the end point.
    for (std::int64_t i = 1; i <= frames; ++i) {
        // Runs from 1/frames up to exactly 1. With 4 frames the moves land at 0.25, 0.5, 0.75 and
        // 1, so the finger is already at the end point before it lifts. With 0 frames the loop is
        // skipped and nothing is divided by zero.
        const float f = static_cast<float>(i) / static_cast<float>(frames);
        // The point is interpolated in window pixels and converted for each move, which keeps the
        // path straight on screen.
        m_app.pointer({eng::PointerEvent::Type::Move, m_app.screenToCanvas(from + (to - from) * f).pos, id});
        if (!step(error)) return false;
    }
    const glm::vec2 end = m_app.screenToCanvas(to).pos;
    m_app.pointer({eng::PointerEvent::Type::Up, end, id});
    j["end"] = Json::array({end.x, end.y});
    j["frames"] = frames;
    emitTo(m_out, j);
    return true;
}

bool ScriptRunner::call(const Line& l, std::string* error) {
    // The path may hold spaces; the operation is the first word after it containing a '.'.
    const auto& words = l.words;
    // 0 can stand for "not found" because word 0 is the command itself. The search starts at 2,
    // since word 1 always belongs to the path.
    std::size_t opWord = 0;
    for (std::size_t i = 2; i < words.size() && opWord == 0; ++i)
        if (words[i].find('.') != std::string::npos) opWord = i;
    std::string type, op;
    if (opWord == 0 || !splitTarget(words[opWord], type, op))
        return fail(error, "call needs PATH TYPE.OPERATION [ARG]");
    // For "call UI/Big Panel Shop.Open 3" the operation is word 3, the path becomes "UI/Big Panel"
    // and the argument "3". Words are joined with single spaces, so wider gaps in the script
    // shrink.
    std::string path = words[1];
    for (std::size_t i = 2; i < opWord; ++i)
        path += " " + words[i];
    std::string arg;
    for (std::size_t i = opWord + 1; i < words.size(); ++i)
        arg += (arg.empty() ? "" : " ") + words[i];
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    eng::Component* comp = componentOf(*o, type);
    if (!comp) return fail(error, "'" + path + "' has no " + type);
    const eng::OpInfo* info = comp->typeInfo()->findOp(op);
    if (!info) return fail(error, type + " has no operation '" + op + "'");
    eng::Arg a;
    // The operation's declared kind decides how the text is read, including whether an empty
    // argument will do. Object, component, operation and argument are all checked before the call,
    // so a refused line changes nothing.
    if (!eng::Arg::parse(info->arg, arg, a)) return fail(error, op + " takes " + eng::argKindName(info->arg));
    eng::callOperation(*comp, op, a);
    emitTo(m_out, {{"cmd", "call"}, {"path", path}, {"op", words[opWord]}, {"ok", true}});
    return true;
}

bool ScriptRunner::set(const Line& l, std::string* error) {
    std::int32_t v;
    // With exactly three words allowed, a key cannot hold a space. Numbers beyond 32 bits are
    // refused here and not cut down.
    if (l.words.size() != 3 || !parseInt32(l.words[2], v)) return fail(error, "set needs KEY INTEGER (32-bit)");
    m_app.prefs().setInt(l.words[1], v);
    emitTo(m_out, {{"cmd", "set"}, {"key", l.words[1]}, {"value", v}});
    return true;
}

bool ScriptRunner::clear(const Line& l, std::string* error) {
    // Refusing extra words matters here: a line meant to clear a single key would otherwise wipe
    // the whole store.
    if (l.words.size() != 1) return fail(error, "clear takes nothing");
    m_app.prefs().clear();
    emitTo(m_out, {{"cmd", "clear"}});
    return true;
}

bool ScriptRunner::autoplay(const Line& l, std::string* error) {
    if (l.words.size() != 2 || (l.words[1] != "on" && l.words[1] != "off")) return fail(error, "autoplay on|off");
    m_app.setAutoplay(l.words[1] == "on");
    // Reports the state read back from the app and not the word in the script.
    emitTo(m_out, {{"cmd", "autoplay"}, {"on", m_app.autoplay()}});
    return true;
}

bool ScriptRunner::active(const Line& l, std::string* error) {
    if (l.words.size() < 3 || (l.words.back() != "on" && l.words.back() != "off"))
        return fail(error, "active needs PATH on|off");
    const std::string path = l.restBeforeLast(1);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    o->setActive(l.words.back() == "on");
    // The two states can differ: under a parent that is switched off, an object just turned on
    // shows activeSelf true and active false.
    emitTo(m_out,
           {{"cmd", "active"}, {"path", path}, {"activeSelf", o->activeSelf()}, {"active", o->activeInHierarchy()}});
    return true;
}

bool ScriptRunner::screenshot(const Line& l, std::string* error) {
    const std::string path = l.rest(1);
    if (path.empty()) return fail(error, "screenshot needs a file path");
    std::string why;
    // Takes no step, so it spends none of the frame budget and the game stands where the last
    // command left it.
    const bool ok = m_app.screenshot(path, &why);
    Json j = {{"cmd", "screenshot"}, {"path", path}, {"ok", ok}, {"covered", m_app.coveredBy()}};
    if (!ok) j["error"] = why;
    emitTo(m_out, j);
    // A picture that was not written fails the line, as a load that fails does.
    return ok || fail(error, why);
}

// Dumps

bool ScriptRunner::dumpPrefs(const Line& l, std::string* error) {
    if (l.words.size() != 2) return fail(error, "dump prefs takes no argument");
    // Starts as an object, so an empty store prints {} and not null.
    Json p = Json::object();
    for (auto& [k, v] : m_app.prefs().all())
        p[k] = v;
    Json j = {{"cmd", "dump"}, {"what", "prefs"}, {"prefs", p}, {"saving", m_app.prefs().saving()}};
    if (!m_app.prefs().saving()) j["error"] = m_app.prefs().error();
    emitTo(m_out, j);
    return true;
}

bool ScriptRunner::dumpScene(const Line& l, std::string* error) {
    if (l.words.size() != 2) return fail(error, "dump scene takes no argument");
    const eng::World& w = m_app.world();
    emitTo(m_out, {{"cmd", "dump"},
                   {"what", "scene"},
                   {"scene", w.scenes().activeScene().name},
                   {"buildIndex", w.scenes().activeScene().buildIndex},
                   {"timeScale", w.timeScale()},
                   {"frame", w.time().frame},
                   {"time", w.time().gameTime},
                   // The window closes then (EXIT's YES); a script goes on to look at what is left.
                   {"quit", w.quitRequested()}});
    return true;
}

bool ScriptRunner::dumpLog(const Line& l, std::string* error) {
    if (l.words.size() != 2) return fail(error, "dump log takes no argument");
    // takeNew hands over each line once, so a script can dump the log before an action to leave
    // only later lines for the next dump.
    emitTo(m_out, {{"cmd", "dump"}, {"what", "log"}, {"lines", eng::log().takeNew()}});
    return true;
}

bool ScriptRunner::dumpTree(const Line& l, std::string* error) {
    if (l.words.size() != 2) return fail(error, "dump tree takes no argument");
    // Starts as an array, so a world without objects prints [] and not null.
    Json t = Json::array();
    for (eng::GameObject* r : m_app.world().roots())
        collectTree(r, t);
    emitTo(m_out, {{"cmd", "dump"}, {"what", "tree"}, {"objects", t}});
    return true;
}

bool ScriptRunner::dumpFind(const Line& l, std::string* error) {
    const std::string type = l.rest(2);
    // An unknown type is refused, so a misspelt name does not look like a search that found
    // nothing.
    if (!eng::Registry::instance().find(type)) return fail(error, "unknown component type '" + type + "'");
    Json paths = Json::array();
    // The test is made per component, so an object with two matching ones is listed twice. Only
    // the object has to be active; whether the component itself is enabled is not looked at.
    for (eng::Component* c : m_app.world().components())
        if (eng::typeMatches(*c, type) && c->gameObject().activeInHierarchy()) paths.push_back(c->gameObject().path());
    emitTo(m_out, {{"cmd", "dump"}, {"what", "find"}, {"type", type}, {"paths", paths}});
    return true;
}

bool ScriptRunner::dumpVisible(const Line& l, std::string* error) {
    const std::string type = l.rest(2);
    if (!eng::Registry::instance().find(type)) return fail(error, "unknown component type '" + type + "'");
    eng::World& world = m_app.world();
    const eng::Camera* camera = eng::frameCamera(world);
    // Without a camera the question has no answer. An empty list would read as "nothing in view",
    // so the line fails instead.
    if (!camera) return fail(error, "no camera is drawn in scene '" + world.scenes().activeScene().name + "'");
    Json paths = Json::array();
    for (eng::Component* c : world.components()) {
        if (!eng::typeMatches(*c, type) || !c->gameObject().activeInHierarchy()) continue;
        // The meshes it shows; an object that shows none counts by its position.
        glm::vec3 lo = c->transform().position(), hi = lo;
        eng::worldBounds(c->gameObject(), lo, hi);
        // The whole box from lo to hi has to fit, so an object cut by the edge of the view is left
        // out.
        if (camera->contains(lo, hi)) paths.push_back(c->gameObject().path());
    }
    emitTo(m_out, {{"cmd", "dump"},
                   {"what", "visible"},
                   {"type", type},
                   {"camera", camera->gameObject().path()},
                   {"paths", paths}});
    return true;
}

bool ScriptRunner::dumpActive(const Line& l, std::string* error) {
    const std::string path = l.rest(2);
    // An object that is not there is an answer (`exists` false); a line with no path is not.
    if (path.empty()) return fail(error, "dump active needs an object path");
    // The null error keeps a missing object from being a failure. Both states below then test the
    // pointer first and come out false.
    eng::GameObject* o = object(path, nullptr);
    emitTo(m_out, {{"cmd", "dump"},
                   {"what", "active"},
                   {"path", path},
                   {"exists", o != nullptr},
                   {"active", o && o->activeInHierarchy()},
                   {"activeSelf", o && o->activeSelf()}});
    return true;
}

bool ScriptRunner::dumpText(const Line& l, std::string* error) {
    const std::string path = l.rest(2);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    auto* t = o->getComponent<eng::Text>();
    if (!t) return fail(error, "'" + path + "' has no Text");
    emitTo(m_out, {{"cmd", "dump"}, {"what", "text"}, {"path", path}, {"text", t->text}});
    return true;
}

bool ScriptRunner::dumpPosition(const Line& l, std::string* error) {
    const std::string path = l.rest(2);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    const eng::Transform& t = o->transform();
    Json j = {{"cmd", "dump"},
              {"what", "position"},
              {"path", path},
              {"position", vec(t.position())},
              {"local", vec(t.localPosition())},
              {"rotation", vec(eulerDegrees(t.rotation()))},
              {"localRotation", vec(eulerDegrees(t.localRotation()))},
              {"scale", vec(t.lossyScale())},
              {"localScale", vec(t.localScale())}};
    if (const auto* rt = o->getComponent<eng::RectTransform>()) {
        // A UI object's rectangle in the window pixels `tap` and `drag` take: [x0, y0, x1, y1].
        const eng::CanvasRect r = rt->rect();
        // The corners can be used to aim a tap: for a screen value of [100, 200, 300, 260] the
        // middle is `tap 200 230`.
        const auto [min, max] = m_app.canvasToScreen(r.min, r.max);
        j["screen"] = Json::array({min.x, min.y, max.x, max.y});
    }
    emitTo(m_out, j);
    return true;
}

bool ScriptRunner::dumpField(const Line& l, std::string* error) {
    std::string type, field;
    if (l.words.size() < 4 || !splitTarget(l.words.back(), type, field))
        return fail(error, "dump field PATH TYPE.FIELD");
    // Skips "dump field" and drops the last word. "dump field Big Door Mover.speed" looks for the
    // object "Big Door", its component Mover and the field speed.
    const std::string path = l.restBeforeLast(2);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    eng::Component* comp = componentOf(*o, type);
    if (!comp) return fail(error, "'" + path + "' has no " + type);
    Json value;
    // Answered before the type's own fields are asked, so a field that a component registers as
    // "enabled" would be hidden by the switch.
    if (field == "enabled") {
        value = comp->enabled();
    } else if (auto v = comp->typeInfo()->readValue(*comp, field)) {
        value = std::move(*v);
    } else {
        return fail(error, type + " has no field '" + field + "'");
    }
    emitTo(m_out, {{"cmd", "dump"}, {"what", "field"}, {"path", path}, {"field", l.words.back()}, {"value", value}});
    return true;
}

bool ScriptRunner::dumpAds(const Line& l, std::string* error) {
    if (l.words.size() != 2) return fail(error, "dump ads takes no argument");
    const Json a = dumpAdsState(m_app);
    // a is const, and reading a missing key from a const JSON object is undefined, so dumpAdsState
    // has to supply both "sdk" and "wrapper".
    emitTo(m_out, {{"cmd", "dump"}, {"what", "ads"}, {"sdk", a["sdk"]}, {"wrapper", a["wrapper"]}});
    return true;
}

bool ScriptRunner::ads(const Line& l, std::string* error) {
    Json j;
    // All the words are passed on, the command word included, and the callee fills either the JSON
    // line or the reason.
    if (!runAdsCommand(m_app, l.words, j, error)) return false;
    emitTo(m_out, j);
    return true;
}

// Shares the handler of ads; the first word, still in l.words, is what tells the two commands
// apart.
bool ScriptRunner::clock(const Line& l, std::string* error) { return ads(l, error); }

bool ScriptRunner::dumpStatic(const Line& l, std::string* error) {
    std::string type, field;
    // There is no object path here, so exactly three words are expected. The value is read through
    // the registered type, and no object of that type has to exist in the scene.
    if (l.words.size() != 3 || !splitTarget(l.words[2], type, field)) return fail(error, "dump static TYPE.FIELD");
    const eng::TypeInfo* info = eng::Registry::instance().find(type);
    if (!info) return fail(error, "unknown component type '" + type + "'");
    auto v = info->readStatic(field);
    if (!v) return fail(error, type + " has no static field '" + field + "'");
    emitTo(m_out, {{"cmd", "dump"}, {"what", "static"}, {"field", l.words[2]}, {"value", *v}});
    return true;
}

bool ScriptRunner::dumpSound(const Line& l, std::string* error) {
    const std::string path = l.rest(2);
    eng::GameObject* o = object(path, error);
    if (!o) return false;
    auto* s = o->getComponent<eng::AudioSource>();
    if (!s) return fail(error, "'" + path + "' has no AudioSource");
    // A source without a clip prints null for it. The source's own volume and the listener's are
    // given separately and are not multiplied.
    emitTo(m_out, {{"cmd", "dump"},
                   {"what", "sound"},
                   {"path", path},
                   {"clip", s->clip ? Json(s->clip->name) : Json()},
                   {"playing", s->isPlaying()},
                   {"enabled", s->enabled()},
                   {"activeAndEnabled", s->isActiveAndEnabled()},
                   {"oneShots", s->oneShotsSounding()},
                   {"volume", s->volume},
                   {"listenerVolume", m_app.world().audio().listenerVolume()}});
    return true;
}

} // namespace chainrunner
