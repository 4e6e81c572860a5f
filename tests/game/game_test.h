#pragma once
// Base of the game's component tests: a quiet log, the game's types registered, and a check at
// the end that no callback fault was logged (the engine swallows them, so a test would not see
// them otherwise).
#include "game/game_types.h"
#include "platform/log.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <string>

namespace chainrunner::test {

// Each coordinate within `tol` (world units, by default a ten-thousandth).
inline void expectNear(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::log().setEcho(false);
        eng::log().clear();
        registerGameTypes();
    }
    void TearDown() override {
        for (const std::string& line : eng::log().lines())
            EXPECT_NE(line.rfind("error in ", 0), 0u) << line;
    }
};

} // namespace chainrunner::test
