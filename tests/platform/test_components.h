/*
 * Provides a component that writes its lifecycle callbacks, trigger contacts and named operations
 * as strings into one list, which tests compare with the order they expect. The list is shared by
 * all recorders and lasts as long as the process, so a test has to clear it before relying on its
 * contents. Registration makes the operations reachable by name.
 */
#pragma once
// Small components shared by the engine tests: they record what the engine calls, in order.
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/world.h"

#include <string>
#include <vector>

namespace eng::test {

inline std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

class Recorder : public Component {
public:
    std::string label = "r";
    int hits = 0;
    // Off by default, so that traces of lifecycle order don't fill up with entries from every
    // frame.
    bool traceFrames = false; // record update and fixed steps too
    void awake() override { trace().push_back(label + ".awake"); }
    void onEnable() override { trace().push_back(label + ".enable"); }
    void start() override { trace().push_back(label + ".start"); }
    void update() override {
        if (traceFrames) trace().push_back(label + ".update");
    }
    void fixedUpdate() override {
        if (traceFrames) trace().push_back(label + ".fixed");
    }
    void onDisable() override { trace().push_back(label + ".disable"); }
    void onDestroy() override { trace().push_back(label + ".destroy"); }
    void onTriggerEnter(Collider& o) override { trace().push_back(label + ".enter:" + o.gameObject().name()); }
    void onTriggerExit(Collider& o) override { trace().push_back(label + ".exit:" + o.gameObject().name()); }
    void Hit() {
        ++hits;
        trace().push_back(label + ".Hit");
    }
    void Mark(std::string s) { trace().push_back(label + ".Mark:" + s); }
    void Fail() { throw MissingReference("deliberate"); }
    // Split by a frame wait, so a trace shows whether a sequence that was stopped after its first
    // part still reaches the second.
    Co Twice() {
        trace().push_back(label + ".seq1");
        co_await nextFrame();
        trace().push_back(label + ".seq2");
    }
    static void reflect(TypeBuilder<Recorder>& t) {
        t.field("label", &Recorder::label);
        t.op("Hit", &Recorder::Hit);
        t.op("Mark", &Recorder::Mark);
        t.op("Fail", &Recorder::Fail);
        t.seq("Twice", &Recorder::Twice);
    }
};

inline void registerTestTypes() { registerType<Recorder>("Recorder"); }

} // namespace eng::test
