/*
 * Checks that a signal calls its listeners in the order they subscribed and that a connection's
 * lifetime decides who is called, also when the list changes in the middle of an emit or the
 * signal dies first. The last test checks that context objects are kept per world.
 */
#include "platform/signal.h"
#include "platform/world.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(SignalTest, ListenersHearInTheOrderTheySubscribedUntilTheirConnectionGoes) {
    eng::Signal<int> s;
    std::vector<std::string> heard;
    eng::Connection a = s.connect([&](int v) { heard.push_back("a" + std::to_string(v)); });
    std::optional<eng::Connection> b = s.connect([&](int v) { heard.push_back("b" + std::to_string(v)); });
    s.emit(1);
    b.reset(); // the subscriber went
    s.emit(2);
    a.disconnect();
    s.emit(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(s.listeners(), 0u);
}

TEST(SignalTest, AListenerDroppedDuringAnEmitIsNotCalledAndOneAddedHearsTheNextEmit) {
    eng::Signal<> s;
    std::vector<std::string> heard;
    std::optional<eng::Connection> second, late;
    eng::Connection first = s.connect([&] {
        heard.push_back("first");
        second.reset(); // as when the first listener destroys the second's owner
        // Subscribes once, during the first emit, so the single "late" in the result shows that
        // this emit skipped the newcomer and the second one reached it.
        if (!late) late = s.connect([&] { heard.push_back("late"); });
    });
    second = s.connect([&] { heard.push_back("second"); });
    s.emit();
    s.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(SignalTest, AConnectionOutlivingItsSignalLetsGoSafely) {
    eng::Connection c;
    {
        eng::Signal<float> s;
        c = s.connect([](float) {});
        EXPECT_TRUE(c.connected());
    }
    EXPECT_FALSE(c.connected());
    c.disconnect(); // nothing left to drop
}

struct Counter {
    int n = 0;
};

TEST(WorldContextTest, EachWorldHasItsOwnOneOfEachType) {
    auto a = std::make_unique<eng::World>();
    eng::World b;
    // Both increments must land in the same object, so context has to return a reference to stored
    // state and not a new Counter.
    ++a->context<Counter>().n;
    ++a->context<Counter>().n;
    EXPECT_EQ(a->context<Counter>().n, 2);
    EXPECT_EQ(b.context<Counter>().n, 0);
    EXPECT_NE(&a->context<Counter>(), &b.context<Counter>());
}

} // namespace
