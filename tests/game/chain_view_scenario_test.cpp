// What the drawn camera shows, as scripts see it (`dump visible`): the chase view keeps the whole
// chain in view on a tall phone, and the command reports what it cannot answer.
#include "tests/script_test.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

using Json = nlohmann::json;
using chainrunner::test::ScriptRun;

// Each test passes a text script to runScript and judges the run by its exit status, its error
// text and the JSON results of its dumps. The first test samples one long autoplayed run and
// cross-checks neighbouring results. The second expects status 2 and a telling message.
class ChainView : public chainrunner::test::ScriptTest {};

TEST_F(ChainView, TheWholeChainStaysInTheDrawnViewOfATallPhone) {
    std::string script = "load 9\nautoplay on\n";
    // Eight rounds of 4 seconds sample the chain over 32 seconds of play; the order of the three
    // dumps matters, because the loop below reads them as i, i + 1 and i + 2.
    for (int i = 0; i < 8; ++i)
        script += "seconds 4\ndump visible Diamondpick\ndump find Diamondpick\ndump field Player IA.Cups\n";
    const ScriptRun r = runScript(script, "--size 1080 2340");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t longest = 0;
    for (std::size_t i = 0; i + 2 < r.results.size(); ++i) {
        const Json& visible = r.results[i];
        if (visible.value("what", "") != "visible") continue;
        const std::set<std::string> seen(visible["paths"].begin(), visible["paths"].end());
        const std::set<std::string> found(r.results[i + 1]["paths"].begin(), r.results[i + 1]["paths"].end());
        // std::includes needs sorted ranges, which the sets provide.
        EXPECT_TRUE(std::includes(found.begin(), found.end(), seen.begin(), seen.end()))
            << "only active objects of the type are listed";
        EXPECT_LT(seen.size(), found.size()) << "the cups far down the track are out of view";
        EXPECT_FALSE(visible["camera"].get<std::string>().empty());
        const Json& chain = r.results[i + 2]["value"];
        longest = std::max(longest, chain.size());
        for (const Json& cup : chain)
            EXPECT_TRUE(seen.count(cup.get<std::string>())) << cup << " of " << chain.size() << " is out of view";
    }
    // An empty chain would pass the loop above without checking a single cup, so this proves that
    // a long one was seen.
    EXPECT_GE(longest, 40u) << "the autoplayer should have built a long chain";
}

TEST_F(ChainView, DumpVisibleNeedsAKnownTypeAndADrawnCamera) {
    const ScriptRun unknown = runScript("load 1\ndump visible NoSuchType\n");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown component type 'NoSuchType'"), std::string::npos) << unknown.err;
    const std::string scene = (dir / "no_camera.json").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script loads it.
    std::ofstream(scene) << R"({"objects": [{"name": "Box", "components": [{"type": "MeshRenderer"}]}]})";
    const ScriptRun none = runScript("load-file " + scene + "\ndump visible MeshRenderer\n");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no camera is drawn"), std::string::npos) << none.err;
}

} // namespace
