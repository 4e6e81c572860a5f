// The facade: consent on the first start and later ones, full-screen pacing, the no-video popup,
// the privacy link, a second facade from a reloaded entry scene, held frames; the native panel.
#include "ads/link_text.h"
#include "ads/medaition_setting.h"
#include "ads/native_ads_script.h"
#include "ads_fixture.h"
#include "platform/main_thread.h"
#include "platform/ui.h"

namespace chainrunner::test {
namespace {

// Runs the facade against a two-entry build list, so its move to build index 1 has somewhere to
// go. Both entries load the same scene file, and a test tells whether the facade went on by asking
// for a pending load. Consent tests build the facade together with its dialog; the others use the
// base fixture's makeFacade().
class AdsFacadeTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        const std::string data = CHAINRUNNER_TEST_DATA;
        world.scenes().setBuildList(
            {{"Entry", -1, data + "/scenes/basic.json"}, {"Next", -1, data + "/scenes/basic.json"}});
    }
    // The consent dialog under the facade's object, as the entry scene has it.
    void makeFacadeWithDialog(bool answered, int consent) {
        if (answered) world.prefs().setInt("GDPRShown", 1);
        // Consent is stored even for a first start; it is the absence of GDPRShown that makes the
        // start a first one.
        world.prefs().setInt("consent", consent);
        obj = world.createObject("Ads");
        dialog = world.createObject("ConsentDialog", &obj->transform());
        dialog->setActive(false);
        admob = obj->addComponent<Admob>();
        facade = obj->addComponent<AdsPluginScript>();
        facade->consentDialog = dialog;
        // This frame runs the facade's start, so the dialog must already be inactive and assigned;
        // the start decides whether to show it.
        world.frame(0);
    }
    int initCalls() const { return rt.dump()["initialize"]["calls"]; }
    // Valid only after makeFacadeWithDialog(): restart() clears obj but leaves this pointer as it
    // was.
    eng::GameObject* dialog = nullptr;
};

TEST_F(AdsFacadeTest, TheFirstStartWaitsForTheConsentAnswerAndLaterStartsGoStraightOn) {
    struct Case {
        const char* name;
        bool answered;
        int storedConsent;
        const char* press; // "", "accept", "decline"
        bool dialogShown, initialised, userConsent;
        int consentAfter;
    };
    // userConsent is the value in force during this run, consentAfter the stored one. In the
    // accepted first start they differ: 1 is stored, yet userConsent stays false and requests
    // still carry npa "1". Only the row that begins with a stored 1 expects npa "0".
    const std::vector<Case> cases = {
        {"first start, no answer yet", false, 0, "", true, false, false, 0},
        {"first start, accepted", false, 0, "accept", false, true, false, 1},
        {"first start, declined", false, 0, "decline", false, true, false, 0},
        {"later start, had accepted", true, 1, "", false, true, true, 1},
        {"later start, had declined", true, 0, "", false, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // restart() leaves the preferences alone. Without this, the GDPRShown written by one case
        // would turn the next first start into a later one.
        world.prefs().clear();
        makeFacadeWithDialog(c.answered, c.storedConsent);
        EXPECT_EQ(world.prefs().getInt("GDPRShown"), 1) << "counts as shown from the first start";
        if (std::string(c.press) == "accept") facade->AcceptedGDPR();
        if (std::string(c.press) == "decline") facade->DoNotAcceptGDPR();
        EXPECT_EQ(dialog->activeSelf(), c.dialogShown);
        EXPECT_EQ(initCalls(), c.initialised ? 1 : 0);
        EXPECT_EQ(world.scenes().pending(), c.initialised) << "build index 1 follows the consent step";
        EXPECT_EQ(AdsPluginScript::userConsent, c.userConsent) << "the answer counts from the next start";
        EXPECT_EQ(world.prefs().getInt("consent"), c.consentAfter);
        frame();
        const nlohmann::json d = rt.dump();
        EXPECT_EQ(d["partnerConsent"], c.userConsent);
        // A case that has sent no requests passes this loop without checking anything; the
        // initCalls() check above covers it.
        for (const auto& r : requests()) {
            EXPECT_EQ(r.npa, c.userConsent ? "0" : "1") << r.format;
            EXPECT_EQ(r.testIds, admob->testDevices) << r.format;
        }
        // Lets a scene load still waiting finish here, so it does not run into the next case.
        if (world.scenes().pending()) world.frame(0);
    }
}

TEST_F(AdsFacadeTest, EveryFourthFullScreenTurnGoesToTheAppOpenAd) {
    makeFacade();
    // The pacing test needs both kinds of ad loaded. The interstitial is asked for here, and the
    // following frame delivers it, as the model has no latency.
    facade->RequestInterstitial();
    frame();
    std::vector<std::string> shown;
    // A turn goes to the app-open ad when (call - 1) is divisible by 4, so nine calls cover turns
    // 1, 5 and 9 with two full runs of three interstitials between them.
    for (int call = 1; call <= 9; ++call) {
        facade->ShowInterstitial();
        frame();
        shown.push_back(rt.overlays().empty()                                         ? "none"
                        : rt.overlays().back().ad->format == adsdk::AdFormat::AppOpen ? "app_open"
                                                                                      : "interstitial");
        std::string err;
        // Each ad is closed before the next call, so the overlay read in a turn belongs to that
        // turn.
        if (!rt.overlays().empty()) rt.scriptClose(&err);
        frame();
        frame(); // the replacement loads
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"app_open", "interstitial", "interstitial", "interstitial", "app_open",
                                               "interstitial", "interstitial", "interstitial", "app_open"}));
    // With no interstitial loaded the turn only logs.
    facade->DestroyInterstitial();
    eng::log().clear();
    // Turn 10 falls to the interstitial, since 9 is not divisible by 4. On an app-open turn the
    // destroyed interstitial would not matter.
    facade->ShowInterstitial(); // call 10
    frame();
    EXPECT_TRUE(rt.overlays().empty());
    EXPECT_EQ(count("Interstitial is not ready yet"), 1);
}

TEST_F(AdsFacadeTest, AskingForAVideoWhenNoneIsReadyShowsThePopupForTwoAndAHalfSeconds) {
    // Must come before makeFacade(), because initialisation already asks for a rewarded ad and the
    // fixture's model would fill it.
    useModel(model(0.0));
    makeFacade();
    auto* popup = world.createObject("Popup", &obj->transform());
    popup->setActive(false);
    facade->rewardedNoAvailablePopup = popup;
    run(0.5, 0.05);
    // Counted once the initial requests have had time to fail, so the one extra request below is
    // due to ShowRewardedAd() alone.
    const auto before = requests("rewarded").size();
    facade->ShowRewardedAd();
    EXPECT_TRUE(popup->activeSelf());
    EXPECT_EQ(requests("rewarded").size(), before + 1);
    EXPECT_EQ(count("Rewarded ad is not ready yet"), 1);
    // The two runs bracket the limit: still up at 2.4 s, gone by 2.55 s. The small step matters,
    // as run()'s default of 0.25 would overshoot 2.4 and stop at 2.5.
    run(2.4, 0.05);
    EXPECT_TRUE(popup->activeSelf());
    run(0.15, 0.05);
    EXPECT_FALSE(popup->activeSelf());
}

TEST_F(AdsFacadeTest, TheLinkOpensOnlyWebAddresses) {
    makeFacade();
    facade->privacyPolicyURL = "https://chainrunner.example/privacy";
    std::vector<std::string> opened;
    // Records addresses instead of opening them. It holds a reference to the local vector, so no
    // link may be clicked after this test's body ends.
    world.os().urlOpener = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    struct Case {
        bool isPrivacyPolicy;
        std::string label;
        std::string expected; // empty: refused
    };
    // The first row shows that a privacy link takes the facade's address whatever its label says.
    // The others use the label itself, and only the one with a web scheme gets through.
    const std::vector<Case> cases = {
        {true, "ignored", "https://chainrunner.example/privacy"},
        {false, "http://example.com/a?b=1", "http://example.com/a?b=1"},
        {false, "file:///etc/passwd", ""},
        {false, "javascript:alert(1)", ""},
        {false, "; rm -rf ~", ""},
    };
    for (const auto& c : cases) {
        opened.clear();
        auto* o = world.createObject("Link");
        o->addComponent<eng::Text>()->text = c.label;
        auto* link = o->addComponent<LinkText>();
        link->isPrivacyPolicy = c.isPrivacyPolicy;
        frame(); // its start copies the facade's address
        link->onPointerClick();
        // Comparing the whole list also catches an address opened twice.
        EXPECT_EQ(opened, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
            << c.label;
        world.destroy(o);
    }
}

TEST_F(AdsFacadeTest, AFacadeOfAReloadedEntrySceneIsNotKeptAndStartsNoSecondWrapper) {
    makeFacade();
    frame();
    ASSERT_EQ(initCalls(), 1);
    // Baseline from the first facade; the second must add neither an app-open request nor an
    // initialize call, although it has a wrapper of its own.
    const auto appOpen = requests("app_open").size();
    auto* again = world.createObject("Ads (reloaded)");
    again->addComponent<Admob>();
    auto* second = again->addComponent<AdsPluginScript>();
    frame();
    EXPECT_FALSE(second->kept());
    EXPECT_FALSE(again->persistent());
    EXPECT_TRUE(obj->persistent());
    EXPECT_EQ(initCalls(), 1);
    EXPECT_EQ(requests("app_open").size(), appOpen);
    EXPECT_TRUE(world.scenes().pending()) << "it still goes on to build index 1";
    EXPECT_EQ(AdsPluginScript::Instance(world), facade);
}

TEST_F(AdsFacadeTest, FramesThatBeginUnderAFullScreenAdHoldGameTimeButNotTheTimeScale) {
    makeFacade();
    facade->RequestInterstitial();
    frame();
    facade->ShowInterstitial(); // app-open turn
    frame();
    ASSERT_TRUE(rt.holdsGame());
    // Sampled after the frame that opened the ad, because that frame began before the hold. Real
    // time must keep running under the ad, or run() would never end.
    const double game = world.time().gameTime;
    run(5, 0.05);
    EXPECT_DOUBLE_EQ(world.time().gameTime, game);
    // The hold is separate from the time scale, so a value set by the game is not overwritten.
    EXPECT_FLOAT_EQ(world.timeScale(), 1.0f);
    std::string err;
    ASSERT_TRUE(rt.scriptClose(&err));
    frame();
    frame();
    EXPECT_GT(world.time().gameTime, game);
}

TEST_F(AdsFacadeTest, TheNativePanelFillsOnTheMainThreadAndAsksAgainWhenEnabledAgain) {
    makeFacade();
    auto* panel = world.createObject("Panel");
    // Kept inactive while it is assembled, so the script's enabling step finds its fields
    // assigned.
    panel->setActive(false);
    panel->addComponent<eng::RectTransform>();
    auto* group = panel->addComponent<eng::CanvasGroup>();
    group->alpha = 0;
    auto widget = [&](const char* name) { return world.createObject(name, &panel->transform()); };
    auto* iconObj = widget("Icon");
    iconObj->setActive(false);
    auto* icon = iconObj->addComponent<eng::RawImage>();
    auto* choices = widget("AdChoices")->addComponent<eng::RawImage>();
    auto* head = widget("Headline")->addComponent<eng::Text>();
    auto* adv = widget("Advertiser")->addComponent<eng::Text>();
    auto* store = widget("Store")->addComponent<eng::Text>();
    auto* body = widget("Body")->addComponent<eng::Text>();
    auto* script = panel->addComponent<NativeAdsScript>();
    script->nativeAdCanvas = group;
    script->nativeAdIconImage = icon;
    script->nativeAdChoicesAdImage = choices;
    script->nativeAdHeadingText = head;
    script->nativeAdAdvertiserText = adv;
    script->nativeAdStoreText = store;
    script->nativeAdBodyText = body;
    panel->setActive(true); // creation and enabling steps: two requests
    // Both requests go out at once, before any frame; their results arrive in the next one, which
    // is why the loaded line is logged twice.
    EXPECT_EQ(requests("native").size(), 2u);
    frame();
    EXPECT_EQ(count("****************Native Ad  ----   loaded***********"), 2);
    EXPECT_EQ(head->text, "Test Ad: native headline");
    EXPECT_EQ(body->text, "Test native body");
    EXPECT_EQ(adv->text, "Test advertiser");
    EXPECT_EQ(store->text, "Store");
    // The icon object began inactive and the group at alpha 0, so these checks show that filling
    // the panel also reveals it.
    EXPECT_TRUE(iconObj->activeSelf());
    EXPECT_FALSE(icon->texture.empty());
    EXPECT_FALSE(choices->texture.empty());
    EXPECT_FLOAT_EQ(group->alpha, 1.0f);
    EXPECT_EQ(script->currentAd()->registeredViews().size(), 4u);

    panel->setActive(false);
    panel->setActive(true);
    // Enabling again adds one request, not two: the creation step does not repeat, so 2 + 1 = 3.
    EXPECT_EQ(requests("native").size(), 3u) << "a new ad each time the panel is enabled";

    // A failure leaves the previous ad's texts in place.
    rt.scriptFail(MedaitionSetting::admobNativeAdId, 2, 1);
    panel->setActive(false);
    panel->setActive(true);
    frame();
    EXPECT_EQ(head->text, "Test Ad: native headline");
    // Only the start of the line is compared, as more text may follow the message.
    EXPECT_TRUE(loggedPrefix("Native ad failed to load: {\"Code\":2,\"Message\":\"Network error.\""));

    // The panel goes while its request is out: the result is dropped, nothing faults.
    useModel(model(1.0, 500));
    // The 500 ms latency keeps the new request in flight when the panel is destroyed. The widget
    // and script pointers must not be used after that.
    panel->setActive(false);
    panel->setActive(true);
    world.destroy(panel);
    // One second outlasts the latency, so the result arrives with no panel to fill. The SDK still
    // records it as loaded, and TearDown() fails the test if an "error in " line was logged.
    run(1);
    EXPECT_TRUE(requests("native").back().outcome == "loaded");
}

} // namespace
} // namespace chainrunner::test
