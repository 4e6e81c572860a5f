/*
 * Checks that the world values of transforms stay right when the object or one of its ancestors
 * changes. Expected values come from chainMatrix and chainRotation, which work up the parent links
 * from local values and so don't depend on cached world values. The tests mix reads, which can
 * fill a cache, with writes, which have to make it stale, so the order of the two matters in each
 * case.
 */
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/transform.h"
#include "platform/world.h"

#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace eng;

namespace {

struct TransformTest : ::testing::Test {
    void SetUp() override { eng::log().setEcho(false); }
    World world;
    GameObject* make(const char* name, GameObject* parent = nullptr) {
        return world.createObject(name, parent ? &parent->transform() : nullptr);
    }
};

// Compares by distance, so the tolerance bounds the error of the whole vector and not of each
// component.
void expectNear(glm::vec3 a, glm::vec3 b, const char* what) {
    EXPECT_NEAR(glm::distance(a, b), 0.0f, 1e-4f) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ")";
}

// World values computed the slow way, from the local values up the chain.
glm::mat4 chainMatrix(const Transform& t) {
    // A point is scaled first, then turned, then moved. Column 3 is therefore the world position,
    // which the tests read from the result.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), t.localPosition()) * glm::mat4_cast(t.localRotation());
    m = glm::scale(m, t.localScale());
    return t.parent() ? chainMatrix(*t.parent()) * m : m;
}
// Multiplies the rotations alone, because under an uneven scale the matrix can hold shear and its
// rotation can't simply be read back.
glm::quat chainRotation(const Transform& t) {
    return t.parent() ? chainRotation(*t.parent()) * t.localRotation() : t.localRotation();
}

TEST_F(TransformTest, ACachedChildFollowsItsMovedParentInTheSamePhase) {
    GameObject* root = make("root");
    GameObject* mid = make("mid", root);
    GameObject* leaf = make("leaf", mid);
    mid->transform().setLocalPosition({0, 1, 0});
    leaf->transform().setLocalPosition({0, 0, 2});
    struct Move {
        const char* what;
        std::function<void()> apply;
    };
    // The moves build on each other and none is undone, so the later rows run under a root that is
    // moved, turned and unevenly scaled.
    const Move moves[] = {
        {"root moved",
         [&] {
             root->transform().setPosition({5, 0, 0});
         }},
        {"root turned",
         [&] {
             root->transform().rotate({0, 90, 0});
         }},
        {"root scaled",
         [&] {
             // The leaf's offset from the root is (0, 1, 2). Scaling makes it (0, 3, 4) and the
             // root's quarter turn lays the z part along x, so the leaf goes from (7, 1, 0) to (9,
             // 3, 0).
             root->transform().setLocalScale({2, 3, 2});
         }},
        {"middle moved",
         [&] {
             mid->transform().setLocalPosition({1, 1, 1});
         }},
        {"middle turned", [&] { mid->transform().setLocalRotation(glm::angleAxis(0.5f, glm::vec3(1, 0, 0))); }},
        {"leaf re-parented", [&] { leaf->transform().setParent(&root->transform(), false); }},
        {"leaf back under the middle", [&] { leaf->transform().setParent(&mid->transform(), true); }},
    };
    for (const Move& m : moves) {
        // Read everything first, so every cache is fresh before the move.
        (void)leaf->transform().worldMatrix();
        (void)leaf->transform().rotation();
        (void)leaf->transform().worldToLocalMatrix();
        const glm::vec3 before = leaf->transform().position();
        m.apply();
        const glm::mat4 expected = chainMatrix(leaf->transform());
        expectNear(leaf->transform().position(), glm::vec3(expected[3]), m.what);
        expectNear(glm::vec3(leaf->transform().worldMatrix()[3]), glm::vec3(expected[3]), m.what);
        // Checked against the rotations and not against the matrix's z column, which also carries
        // the root's scale.
        expectNear(leaf->transform().forward(), chainRotation(leaf->transform()) * glm::vec3(0, 0, 1), m.what);
        // The inverse and the matrix must describe the same state; if only one of them were stale,
        // the product would not be the identity.
        const glm::mat4 roundTrip = leaf->transform().worldToLocalMatrix() * leaf->transform().worldMatrix();
        for (int c = 0; c < 4; ++c)
            expectNear(glm::vec3(roundTrip[c]), glm::vec3(glm::mat4(1.0f)[c]), m.what);
        // This row re-parents with true, which is meant to keep the place in the world, so no
        // movement is asked of it.
        if (std::string(m.what) != "leaf back under the middle") {
            EXPECT_GT(glm::distance(before, leaf->transform().position()), 1e-3f) << m.what << " moved nothing";
        }
    }
}

TEST_F(TransformTest, SetPositionUnderAMovedParentLandsWhereAsked) {
    // A parent that only offsets takes the additive path, a turned and scaled one the inverse.
    for (const bool turned : {false, true}) {
        GameObject* parent = make("parent");
        GameObject* child = make("child", parent);
        parent->transform().setPosition({3, 0, -1});
        if (turned) {
            parent->transform().setLocalScale({2, 0.5f, 4});
            parent->transform().rotate({10, 30, 0});
        }
        // With the parent only offset to (3, 0, -1), the local position for this target is (-2, 2,
        // 4).
        child->transform().setPosition({1, 2, 3});
        expectNear(child->transform().position(), {1, 2, 3}, "first placement");
        // The parent moves after the child's inverse was cached; the next placement uses the new one.
        parent->transform().setPosition({-7, 1, 9});
        if (turned) parent->transform().rotate({0, -45, 0});
        // In the unturned pass the local position must now be (11, 4, -3). With the parent's old
        // offset it would be (1, 5, 7), and the child would land at (-6, 6, 16).
        child->transform().setPosition({4, 5, 6});
        expectNear(child->transform().position(), {4, 5, 6}, "after the parent moved");
        expectNear(glm::vec3(child->transform().worldMatrix()[3]), {4, 5, 6}, "matrix after the parent moved");
    }
}

TEST_F(TransformTest, WorldChangesCountsMovesOfTheObjectAndItsAncestorsOnly) {
    GameObject* parent = make("parent");
    GameObject* child = make("child", parent);
    GameObject* other = make("other");
    (void)child->transform().worldMatrix();
    // Only whether the count differs is tested, not by how much, so a single write may change it
    // by more than one.
    const auto c0 = child->transform().worldChanges();
    const auto o0 = other->transform().worldChanges();
    child->transform().setLocalPosition(child->transform().localPosition());
    EXPECT_EQ(child->transform().worldChanges(), c0) << "writing the same value changes nothing";
    parent->transform().setLocalPosition({0, 1, 0});
    EXPECT_NE(child->transform().worldChanges(), c0) << "a parent's move is the child's move";
    EXPECT_EQ(other->transform().worldChanges(), o0);
}

TEST_F(TransformTest, MovesAndTurnsAreEachCountedAndKeepTheWorldRotationRight) {
    GameObject* parent = make("parent");
    GameObject* child = make("child", parent);
    // Tilted about x, while the parent later turns about y, so multiplying the two rotations in
    // the wrong order would give a different result.
    child->transform().setLocalRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0)));
    // The reader reads positions only, between some of the writes; every write must still count.
    struct Write {
        const char* what;
        std::function<void()> apply;
        bool read; // the reader looks before the next write
    };
    const std::vector<Write> writes = {
        {"child moved",
         [&] {
             child->transform().setLocalPosition({1, 0, 0});
         },
         false},
        {"child moved again, unread",
         [&] {
             child->transform().setLocalPosition({2, 0, 0});
         },
         true},
        {"parent moved",
         [&] {
             parent->transform().setLocalPosition({0, 3, 0});
         },
         true},
        {"parent turned",
         [&] {
             // The child's local values don't change, yet it swings around the parent from (2, 3,
             // 0) to (0, 3, -2) and its world rotation changes with it.
             parent->transform().rotate({0, 90, 0});
         },
         false},
        {"child moved after the turn",
         [&] {
             // The new offset has to pass through the parent's turn: local (0, 0, 4) points along
             // world x, which puts the child at (4, 3, 0).
             child->transform().setLocalPosition({0, 0, 4});
         },
         true},
        {"parent moved after the turn",
         [&] {
             parent->transform().setPosition({5, 0, 0});
         },
         true},
        {"child turned",
         [&] {
             // A turn about its own origin leaves the child's position as it was, but its world
             // rotation differs, so this must count as a change too.
             child->transform().rotate({0, 0, 45});
         },
         false},
        {"child moved after its turn",
         [&] {
             child->transform().setLocalPosition({1, 1, 1});
         },
         true},
    };
    for (const Write& w : writes) {
        const auto before = child->transform().worldChanges();
        w.apply();
        EXPECT_NE(child->transform().worldChanges(), before) << w.what;
        if (w.read) (void)child->transform().position();
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
        EXPECT_NEAR(glm::abs(glm::dot(child->transform().rotation(), chainRotation(child->transform()))), 1.0f, 1e-5f)
            << w.what;
        expectNear(child->transform().position(), glm::vec3(chainMatrix(child->transform())[3]), w.what);
    }
}

TEST_F(TransformTest, APartReadOneWayFollowsEachMoveOfAnObjectMovedEveryFrame) {
    // An object moved over and over walks its subtree only when something below was read since
    // the last move; each kind of read alone must count as one, at any depth.
    struct Read {
        const char* what;
        std::function<glm::vec3(const Transform&)> value; // what the read shows, world
        std::function<glm::vec3(const Transform&)> expected;
    };
    const auto offset = [](const Transform& t) { return glm::vec3(chainMatrix(t)[3]); };
    const Read reads[] = {
        {"position", [](const Transform& t) { return t.position(); }, offset},
        {"world matrix", [](const Transform& t) { return glm::vec3(t.worldMatrix()[3]); }, offset},
        {"forward", [](const Transform& t) { return t.forward(); },
         [](const Transform& t) { return chainRotation(t) * glm::vec3(0, 0, 1); }},
        {"scale", [](const Transform& t) { return t.lossyScale(); },
         [](const Transform& t) {
             // Multiplying the scales component by component is exact here because each scale in
             // this test is uniform.
             glm::vec3 s(1.0f);
             for (const Transform* p = &t; p; p = p->parent())
                 s *= p->localScale();
             return s;
         }},
        {"inverse", [](const Transform& t) { return glm::vec3(t.worldToLocalMatrix() * glm::vec4(0, 0, 0, 1)); },
         [](const Transform& t) { return glm::vec3(glm::inverse(chainMatrix(t))[3]); }},
    };
    for (const Read& r : reads)
        for (const bool grandchild : {false, true}) {
            // New objects for each pair of read and depth, so no other kind of read has touched
            // their caches.
            GameObject* mover = make("mover");
            GameObject* part = make("part", mover);
            GameObject* leaf = make("leaf", part);
            // The offset along y makes a change of scale visible in the position: at step 3 the
            // scale is 1.75, so the part stands at y = 0.5 + 1.75 = 2.25.
            part->transform().setLocalPosition({0, 1, 0});
            const Transform& seen = grandchild ? leaf->transform() : part->transform();
            // Moves of every kind, several without a read in between, then a read after each.
            for (int step = 1; step <= 6; ++step) {
                Transform& m = mover->transform();
                m.setLocalPosition({float(step), 0, -2.0f * float(step)});
                // A second write with no read since the first: it must still reach the part,
                // although the first has already made the part's values stale.
                m.setLocalPosition({float(step), 0.5f, -2.0f * float(step)});
                if (step % 2 == 0) m.rotate({0, 30, 0});
                // Steps 3 and 6 scale, to 1.75 and 2.5; step 6 also turns, so the last read
                // follows all three kinds of change.
                if (step % 3 == 0) m.setLocalScale(glm::vec3(1.0f + 0.25f * float(step)));
                const std::string what = std::string(r.what) + (grandchild ? " of the grandchild" : " of the child") +
                                         ", move " + std::to_string(step);
                // The expected side uses local values only, so it can't refresh the cached value
                // that is being checked.
                expectNear(r.value(seen), r.expected(seen), what.c_str());
            }
        }
}

} // namespace
