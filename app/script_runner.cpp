#include "app/script_runner.h"

#include "app/game_app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <cmath>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

namespace chainrunner {

using eng::Json;

namespace {

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The rest of the line after the first `n` words (paths may contain spaces, such as "Main Manu").
std::string restAfter(const std::string& line, int n) {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return {};
    }
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    std::string r = line.substr(pos);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t' || r.back() == '\r'))
        r.pop_back();
    return r;
}

bool parseNumber(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(v);
}

// The first component of the named type (or a type derived from it) on the object.
eng::Component* componentOf(const eng::GameObject& o, const std::string& type) {
    for (const auto& c : o.components())
        if (eng::typeMatches(*c, type)) return c.get();
    return nullptr;
}

void collectTree(eng::GameObject* o, Json& out) {
    out.push_back(o->path() + (o->activeInHierarchy() ? "" : " (inactive)"));
    for (eng::GameObject* c : o->transform().children())
        collectTree(c, out);
}

} // namespace

bool ScriptRunner::run(std::istream& in, const std::string& name, std::string* error) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string why;
        if (!execute(line, &why)) {
            if (error) *error = name + ":" + std::to_string(number) + ": " + why + " (in: " + line + ")";
            return false;
        }
        m_out.flush();
    }
    return true;
}

bool ScriptRunner::execute(const std::string& rawLine, std::string* error) {
    eng::World& w = m_app.world();
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    const auto words = splitWords(line);
    if (words.empty()) return true;
    const std::string& cmd = words[0];
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto emit = [&](Json j) { m_out << j.dump() << "\n"; };
    auto object = [&](const std::string& path) -> eng::GameObject* { return w.findPath(path); };

    if (cmd == "load" || cmd == "load-file") {
        const std::string arg = restAfter(line, 1);
        if (arg.empty()) return fail("load needs a scene name, #index or file");
        bool ok;
        if (cmd == "load-file")
            ok = w.loadSceneFile(arg);
        else if (arg[0] == '#') {
            double idx;
            if (!parseNumber(arg.substr(1), idx)) return fail("bad build index '" + arg + "'");
            ok = w.loadScene(static_cast<int>(idx));
        } else {
            ok = w.loadScene(arg);
        }
        const std::string before = w.activeScene().path.string();
        if (ok) m_app.step(); // the switch happens at the start of the next frame
        const bool switched = ok && w.activeScene().path.string() != before;
        emit({{"cmd", cmd}, {"arg", arg}, {"ok", ok}, {"scene", w.activeScene().name}, {"switched", switched}});
        return true;
    }
    if (cmd == "frames") {
        double n;
        if (words.size() != 2 || !parseNumber(words[1], n) || n < 0) return fail("frames needs a count");
        for (long i = 0; i < static_cast<long>(n); ++i)
            m_app.step();
        emit({{"cmd", "frames"}, {"frame", w.time().frame}, {"time", w.time().gameTime}});
        return true;
    }
    if (cmd == "seconds") {
        double s;
        if (words.size() != 2 || !parseNumber(words[1], s) || s < 0) return fail("seconds needs a duration");
        const double end = w.time().realTime + s;
        // Frames of the frame delta until that much game time has passed; at time scale 0 game
        // time stands still, so real time bounds the wait.
        const double gameEnd = w.time().gameTime + s;
        while (w.time().gameTime + 1e-9 < gameEnd && w.time().realTime < end + 3600) {
            if (w.timeScale() <= 0 && w.time().realTime + 1e-9 >= end) break;
            m_app.step();
        }
        emit({{"cmd", "seconds"}, {"frame", w.time().frame}, {"time", w.time().gameTime}});
        return true;
    }
    if (cmd == "press") {
        const std::string path = restAfter(line, 1);
        eng::GameObject* o = object(path);
        if (!o) return fail("no object at '" + path + "'");
        auto* b = o->getComponent<eng::Button>();
        if (!b) return fail("'" + path + "' has no Button");
        const bool live = b->interactable && b->isActiveAndEnabled();
        b->click();
        emit({{"cmd", "press"}, {"path", path}, {"ok", live}});
        return true;
    }
    if (cmd == "slider") {
        if (words.size() < 3) return fail("slider needs PATH VALUE");
        double v;
        if (!parseNumber(words.back(), v)) return fail("bad slider value '" + words.back() + "'");
        std::string path = restAfter(line, 1);
        path = path.substr(0, path.rfind(words.back()));
        while (!path.empty() && path.back() == ' ')
            path.pop_back();
        eng::GameObject* o = object(path);
        if (!o) return fail("no object at '" + path + "'");
        auto* s = o->getComponent<eng::Slider>();
        if (!s) return fail("'" + path + "' has no Slider");
        w.ui().queueValue(*s, static_cast<float>(v));
        emit({{"cmd", "slider"}, {"path", path}, {"value", v}});
        return true;
    }
    if (cmd == "call") {
        // call PATH COMPONENT.OPERATION [ARG] — the path may hold spaces; the operation is the
        // first word containing a '.' after it.
        std::size_t opWord = 0;
        for (std::size_t i = 2; i < words.size(); ++i)
            if (words[i].find('.') != std::string::npos && opWord == 0) opWord = i;
        if (opWord == 0) return fail("call needs PATH COMPONENT.OPERATION [ARG]");
        std::string path = words[1];
        for (std::size_t i = 2; i < opWord; ++i)
            path += " " + words[i];
        const std::string& target = words[opWord];
        const std::string type = target.substr(0, target.find('.'));
        const std::string op = target.substr(target.find('.') + 1);
        std::string arg;
        for (std::size_t i = opWord + 1; i < words.size(); ++i)
            arg += (arg.empty() ? "" : " ") + words[i];
        eng::GameObject* o = object(path);
        if (!o) return fail("no object at '" + path + "'");
        eng::Component* comp = componentOf(*o, type);
        if (!comp) return fail("'" + path + "' has no " + type);
        const eng::OpInfo* info = comp->typeInfo()->findOp(op);
        if (!info) return fail(type + " has no operation '" + op + "'");
        eng::Arg a;
        if (!eng::Arg::parse(info->arg, arg, a)) return fail(op + " takes " + eng::argKindName(info->arg));
        eng::callOperation(*comp, op, a);
        emit({{"cmd", "call"}, {"path", path}, {"op", target}, {"ok", true}});
        return true;
    }
    if (cmd == "set") {
        double v;
        if (words.size() != 3 || !parseNumber(words[2], v) || v != std::floor(v) || v < INT32_MIN || v > INT32_MAX)
            return fail("set needs KEY INTEGER");
        m_app.prefs().setInt(words[1], static_cast<std::int32_t>(v));
        emit({{"cmd", "set"}, {"key", words[1]}, {"value", static_cast<std::int32_t>(v)}});
        return true;
    }
    if (cmd == "clear") {
        m_app.prefs().clear();
        emit({{"cmd", "clear"}});
        return true;
    }
    if (cmd == "autoplay") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return fail("autoplay on|off");
        m_app.setAutoplay(words[1] == "on");
        emit({{"cmd", "autoplay"}, {"on", m_app.autoplay()}});
        return true;
    }
    if (cmd == "screenshot") {
        const std::string path = restAfter(line, 1);
        if (path.empty()) return fail("screenshot needs a file path");
        std::string why;
        const bool ok = m_app.screenshot(path, &why);
        Json j = {{"cmd", "screenshot"}, {"path", path}, {"ok", ok}};
        if (!ok) j["error"] = why;
        emit(j);
        return true;
    }
    if (cmd == "dump") {
        if (words.size() < 2) return fail("dump needs what to show");
        const std::string& what = words[1];
        Json j = {{"cmd", "dump"}, {"what", what}};
        if (what == "prefs") {
            Json p = Json::object();
            for (auto& [k, v] : m_app.prefs().all())
                p[k] = v;
            j["prefs"] = p;
        } else if (what == "scene") {
            j["scene"] = w.activeScene().name;
            j["buildIndex"] = w.activeScene().buildIndex;
            j["timeScale"] = w.timeScale();
            j["frame"] = w.time().frame;
            j["time"] = w.time().gameTime;
        } else if (what == "log") {
            j["lines"] = eng::log().takeNew();
        } else if (what == "tree") {
            Json t = Json::array();
            for (eng::GameObject* r : w.roots())
                collectTree(r, t);
            j["objects"] = t;
        } else if (what == "find") {
            const std::string type = restAfter(line, 2);
            if (!eng::Registry::instance().find(type)) return fail("unknown component type '" + type + "'");
            Json paths = Json::array();
            for (eng::Component* c : w.components())
                if (eng::typeMatches(*c, type) && c->gameObject().activeInHierarchy())
                    paths.push_back(c->gameObject().path());
            j["type"] = type;
            j["paths"] = paths;
        } else if (what == "active" || what == "text" || what == "position") {
            const std::string path = restAfter(line, 2);
            eng::GameObject* o = object(path);
            j["path"] = path;
            if (what == "active") {
                j["exists"] = o != nullptr;
                j["active"] = o && o->activeInHierarchy();
                j["activeSelf"] = o && o->activeSelf();
            } else if (!o) {
                return fail("no object at '" + path + "'");
            } else if (what == "text") {
                auto* t = o->getComponent<eng::Text>();
                if (!t) return fail("'" + path + "' has no Text");
                j["text"] = t->text;
            } else {
                const glm::vec3 p = o->transform().position();
                const glm::vec3 lp = o->transform().localPosition();
                j["position"] = {p.x, p.y, p.z};
                j["local"] = {lp.x, lp.y, lp.z};
            }
        } else if (what == "field") {
            if (words.size() < 4) return fail("dump field PATH COMPONENT.FIELD");
            const std::string& target = words.back();
            std::string path = restAfter(line, 2);
            path = path.substr(0, path.rfind(target));
            while (!path.empty() && path.back() == ' ')
                path.pop_back();
            const auto dot = target.find('.');
            if (dot == std::string::npos) return fail("dump field needs COMPONENT.FIELD");
            const std::string type = target.substr(0, dot), field = target.substr(dot + 1);
            eng::GameObject* o = object(path);
            if (!o) return fail("no object at '" + path + "'");
            eng::Component* comp = componentOf(*o, type);
            if (!comp) return fail("'" + path + "' has no " + type);
            if (field == "enabled") {
                j["value"] = comp->enabled();
            } else {
                const eng::FieldInfo* f = comp->typeInfo()->findField(field);
                if (!f) return fail(type + " has no field '" + field + "'");
                j["value"] = f->write(*comp);
            }
            j["path"] = path;
            j["field"] = target;
        } else {
            return fail("unknown dump '" + what + "'");
        }
        emit(j);
        return true;
    }
    return fail("unknown command '" + cmd + "'");
}

} // namespace chainrunner
