// The simulated ads SDK as the wrapper relies on it, on a virtual clock.
#include "platform/ads/ad_loader.h"
#include "platform/ads/ads_runtime.h"
#include "platform/ads/app_open_ad.h"
#include "platform/ads/banner_view.h"
#include "platform/ads/interstitial_ad.h"
#include "platform/ads/mobile_ads.h"
#include "platform/ads/mobile_ads_event_executor.h"
#include "platform/ads/rewarded_ad.h"
#include "platform/ads/simulated_network.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace adsdk;

// Both ids have the full shape, 16 digits, a slash and 10 digits, that the malformed ids in the
// bad-id test lack. They differ only in the last digit, so state kept per unit, such as the
// throttle, a forced fill or a cap, shows up on one and not on the other.
const std::string kUnit = "ca-app-pub-1111222233334444/1033173712";
const std::string kUnit2 = "ca-app-pub-1111222233334444/1033173713";

// The runtime is one object for the whole process, so each test resets it on the way in and out.
// Time is virtual: the host's clock reads `t`, which moves only through `step()` or when a test
// writes it. A latency of 500 ms therefore costs no real waiting, and what is due comes only when
// a test steps.
class AdsSdkTest : public ::testing::Test {
protected:
    // Tests that loop over cases also call this directly at the start of each round, so it has to
    // clear everything a round leaves behind: the runtime's state, the clock and the collected log
    // lines.
    void SetUp() override {
        rt.reset();
        t = 0;
        lines.clear();
        // The three callbacks capture the fixture itself. The runtime outlives the fixture, which
        // is why `TearDown()` swaps this host for an empty one.
        rt.setHost(Host{[this] { return t; }, [this] { return utc; },
                        [this](const std::string& l) {
                            // Events are raised on the SDK's own thread, so a line can be logged
                            // off the test's thread; the lock keeps such appends from running into
                            // each other.
                            std::lock_guard lock(logMutex);
                            lines.push_back(l);
                        }});
    }
    void TearDown() override {
        rt.reset();
        rt.setHost({});
    }
    // One frame's step 5.2: the pump, then the executor.
    void step(double dt = 0) {
        // The order matters. The clock moves first, so that whatever falls due at the new time is
        // raised by this pump; the executor drains last, so that actions handed over by this
        // pump's handlers run in the same step. Tests read plain variables as soon as this
        // returns, so they rely on the handlers having finished by then.
        t += dt;
        rt.pump();
        rt.drainExecutor();
    }
    // Completion needs the clock to move, so this leaves `t` at 0.1, not 0. Due times in the tests
    // count from there: a 500 ms load made right after it is due at 0.6.
    void init() {
        MobileAds::Initialize({});
        step(0.1);
    }
    void useModel(NetworkModel m) { rt.setNetwork(std::make_unique<SimulatedNetwork>(std::move(m))); }
    // Equal bounds leave no room for a random latency, and a fill of 1.0 or 0.0 leaves none for a
    // random outcome. With the default latency of 0 a load is answered by the next `step(0)`.
    // Other settings keep the model's defaults.
    static NetworkModel fixedModel(double fill, int latencyMs = 0) {
        NetworkModel m;
        m.defaults.fillRate = fill;
        m.defaults.latencyMs = std::pair{latencyMs, latencyMs};
        return m;
    }
    bool logged(const std::string& fragment) {
        for (const auto& l : lines)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    // Gives one entry for each recorded request, in the order of the dump, for example "held",
    // "throttled" or "failed:3", where the number is the load error code.
    std::vector<std::string> outcomes() {
        std::vector<std::string> out;
        // The dump is kept in a named variable because the loop walks a reference into it; looping
        // over a member of the temporary would leave that reference dangling.
        const nlohmann::json d = rt.dump();
        for (const auto& r : d["requests"])
            out.push_back(r["outcome"]);
        return out;
    }

    Runtime& rt = Runtime::instance();
    double t = 0;
    // A fixed wall-clock time. `step()` does not advance it, so only `t` carries the passing of
    // time in these tests.
    std::chrono::system_clock::time_point utc{std::chrono::hours(24 * 365 * 55)};
    std::mutex logMutex;
    std::vector<std::string> lines;
};

// The request goes out at 0.1 with a latency of 500 ms, so it is due at 0.6. The steps stop first
// at 0.1, then at 0.59, where the ad is still not loaded, and then at 0.6, where the same pump
// raises the event and turns `IsLoaded()` true.
TEST_F(AdsSdkTest, AnInterstitialIsLoadedOnlyFromThePumpThatRaisesItsLoadedEvent) {
    useModel(fixedModel(1.0, 500));
    init();
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    std::vector<std::string> seen;
    bool loadedInHandler = false;
    bool onMainThread = true;
    const auto mainId = std::this_thread::get_id();
    // The handler only records what it sees, and the checks come after the step on the test's
    // thread. `IsLoaded()` is read here as well, because a handler must already find the ad loaded
    // when it is told so.
    ad->OnAdLoaded += [&](const std::shared_ptr<InterstitialAd>& s, const EventArgs&) {
        loadedInHandler = s->IsLoaded();
        onMainThread = std::this_thread::get_id() == mainId;
        seen.push_back("loaded");
    };
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    EXPECT_FALSE(ad->IsLoaded()) << "nothing is raised inside or in the frame of the call";
    step(0.49);
    EXPECT_FALSE(ad->IsLoaded());
    step(0.01);
    EXPECT_TRUE(ad->IsLoaded());
    EXPECT_TRUE(loadedInHandler);
    EXPECT_FALSE(onMainThread) << "events come on the SDK's own thread";
    EXPECT_EQ(seen, std::vector<std::string>{"loaded"});
}

// All handlers write to one list, which is compared whole at the end. That fixes the order of the
// events and also proves that nothing else was raised, such as a failure event for the early
// `Show()`.
TEST_F(AdsSdkTest, ShowingSpendsTheAdAndASecondShowOrLoadFails) {
    useModel(fixedModel(1.0));
    init();
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    std::vector<std::string> seen;
    ad->OnAdOpening += [&](auto&, auto&) { seen.push_back("opening"); };
    ad->OnAdDidRecordImpression += [&](auto&, auto&) { seen.push_back("impression"); };
    ad->OnPaidEvent +=
        [&](auto&, const AdValueEventArgs& v) { seen.push_back("paid " + std::to_string(v.AdValue.Value)); };
    ad->OnAdClosed += [&](auto&, auto&) { seen.push_back("closed"); };
    ad->OnAdFailedToShow +=
        [&](auto&, const AdErrorEventArgs& e) { seen.push_back("show failed " + std::to_string(e.AdError.GetCode())); };
    ad->OnAdFailedToLoad +=
        [&](auto&, const AdFailedToLoadEventArgs& e) { seen.push_back("load failed " + e.LoadAdError.GetMessage()); };

    ad->Show(); // still loading: only a log line
    EXPECT_TRUE(logged("Ads: Tried to show interstitial ad before it was ready."));
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    EXPECT_FALSE(ad->IsLoaded()) << "cleared by the show itself";
    step(0);
    ASSERT_EQ(rt.overlays().size(), 1u);
    std::string error;
    ASSERT_TRUE(rt.scriptClose(&error));
    step(0);
    EXPECT_TRUE(rt.overlays().empty());
    // A spent ad answers differently from one that was never loaded: the early `Show()` gave just
    // a log line, while this one raises a show failure with code 1. The load after it fails too,
    // so another ad needs a new object.
    ad->Show();
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    // `fixedModel()` sets no paid value, so the 1000 is a default. Opening, impression and paid
    // all come from the show; the close comes only after `scriptClose()`.
    EXPECT_EQ(seen, (std::vector<std::string>{"opening", "impression", "paid 1000", "closed", "show failed 1",
                                              "load failed Invalid request."}));
}

// The load is still under way when `Destroy()` is called, 200 ms before its answer is due.
// Stepping a whole second goes well past that point, so a late event would be counted.
TEST_F(AdsSdkTest, NothingOfADestroyedAdIsRaisedAfterDestroy) {
    useModel(fixedModel(1.0, 200));
    init();
    auto ad = std::make_shared<RewardedAd>(kUnit);
    int events = 0;
    ad->OnAdLoaded += [&](auto&, auto&) { ++events; };
    ad->OnAdFailedToLoad += [&](auto&, auto&) { ++events; };
    ad->LoadAd(AdRequest::Builder().Build());
    ad->Destroy();
    step(1);
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(ad->IsLoaded());
    ad->Show();
    step(0);
    EXPECT_EQ(events, 0);
    // An ad that was never loaded does log this line when shown, as the test of the spent ad
    // checks, so its absence here tells a destroyed ad from one that is merely not ready.
    EXPECT_FALSE(logged("Tried to show")) << "a destroyed ad does nothing at all";
}

TEST_F(AdsSdkTest, AnAdDestroyedOnScreenStaysUntilClosedAndRaisesItsClose) {
    useModel(fixedModel(1.0));
    init();
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    int closed = 0;
    ad->OnAdClosed += [&](auto&, auto&) { ++closed; };
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    ad->Show();
    step(0);
    // Destroying the object does not take down what is already on screen. The overlay stays until
    // the player closes it, and the close event still reaches the handler; a game that resumes on
    // that event would otherwise stay paused.
    ad->Destroy();
    EXPECT_EQ(rt.overlays().size(), 1u);
    EXPECT_TRUE(rt.escape());
    step(0);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(rt.overlays().empty());
}

TEST_F(AdsSdkTest, BadAdUnitIdsFailAtTheNextPumpWithTheInvalidRequestCode) {
    init();
    for (const std::string id : {"", "ca-app-pub-123/456", "ca-app-pub-1111222233334444/103317371x"}) {
        auto loader = AdLoader::Builder(id).ForNativeAd().Build();
        // The optional stays empty until the handler runs, so it can tell "not failed yet" right
        // after the call from "failed" after the step.
        std::optional<LoadAdError> err;
        loader->OnAdFailedToLoad += [&](auto&, const AdFailedToLoadEventArgs& e) { err = e.LoadAdError; };
        loader->LoadAd(AdRequest::Builder().Build());
        EXPECT_FALSE(err) << "never inside the call";
        step(0);
        ASSERT_TRUE(err) << id;
        EXPECT_EQ(err->GetCode(), 1);
        // The whole text is compared, so the order of the keys and the quoted "null" for a missing
        // cause are part of what callers may rely on.
        EXPECT_EQ(err->ToString(), "{\"Code\":1,\"Message\":\"Error building request URL: Cannot determine request "
                                   "type. Is your ad unit id correct?\",\"Domain\":\"ads.sdk\",\"Cause\":\"null\"}");
    }
}

TEST_F(AdsSdkTest, RepeatedFailuresOfOneUnitAreThrottledForTheWindow) {
    // Failures at 0, 2 and 6 s arm the throttle until 16 s; the attempt at 14 s is turned away
    // without reaching the model, the one at 30 s reaches it again and re-arms at once.
    useModel(fixedModel(0.0));
    init();
    // `init()` has left the clock at 0.1; going back to 0 lets the attempts below use the plain
    // times of the comment above.
    t = 0;
    std::vector<std::pair<double, std::string>> results;
    // Each attempt uses a new ad, so what carries over from one to the next is kept by the runtime
    // for the unit id, not by the ad object. The clock is set outright, and `step(0)` then
    // delivers the answer at exactly that time.
    auto attempt = [&](double at) {
        t = at;
        auto ad = std::make_shared<RewardedAd>(kUnit);
        ad->OnAdFailedToLoad +=
            [&, at](auto&, const AdFailedToLoadEventArgs& e) { results.emplace_back(at, e.LoadAdError.GetMessage()); };
        ad->LoadAd(AdRequest::Builder().Build());
        step(0);
    };
    for (double at : {0.0, 2.0, 6.0, 14.0, 30.0, 31.0})
        attempt(at);
    // Six attempts give six failures: a request that is turned away still raises its failure
    // event, so a caller waiting for an answer gets one either way.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[2].second, "No fill.");
    EXPECT_EQ(results[3].second, "Too many recently failed requests for ad unit ID: " + kUnit +
                                     ". You must wait a few seconds before making another ad request.");
    EXPECT_TRUE(logged("Ads: Too many recently failed requests for ad unit ID: " + kUnit));
    EXPECT_EQ(results[4].second, "No fill.");
    // At first it took three failures to arm the throttle. After the window has passed, the single
    // failure at 30 s is enough, so the attempt at 31 s is turned away; a count started afresh
    // would have let it through.
    EXPECT_EQ(results[5].second.rfind("Too many", 0), 0u) << "one more failure re-arms the throttle";
    EXPECT_EQ(outcomes(),
              (std::vector<std::string>{"failed:3", "failed:3", "failed:3", "throttled", "failed:3", "throttled"}));
    // Another unit is not affected; a success lifts the count.
    rt.scriptFill(kUnit2, true);
    // The model still has a fill rate of 0, so this load succeeds only because the script forces a
    // fill for the second unit. It also shows that the first unit's throttle, armed at 30 s, does
    // not hold the second one back.
    auto other = std::make_shared<InterstitialAd>(kUnit2);
    other->LoadAd(AdRequest::Builder().Build());
    step(0);
    EXPECT_TRUE(other->IsLoaded());
}

// The latency runs from the completion of initialisation, not from the call. Five seconds pass
// with both loads held, although 300 ms would have been enough. Initialisation completes at 5.1,
// nothing more has come at 5.39, and both ads load at 5.4 in the order of their calls.
TEST_F(AdsSdkTest, LoadsBeforeInitialisationCompletesAreHeldAndStartInOrder) {
    useModel(fixedModel(1.0, 300));
    auto a = std::make_shared<InterstitialAd>(kUnit);
    auto b = std::make_shared<RewardedAd>(kUnit2);
    std::vector<std::string> seen;
    a->OnAdLoaded += [&](auto&, auto&) { seen.push_back("a"); };
    b->OnAdLoaded += [&](auto&, auto&) { seen.push_back("b"); };
    a->LoadAd(AdRequest::Builder().Build());
    b->LoadAd(AdRequest::Builder().Build());
    step(5);
    EXPECT_TRUE(seen.empty()) << "held until the first completion";
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"held", "held"}));
    MobileAds::Initialize(
        [&](InitializationStatus s) { seen.push_back("init " + s.getAdapterStatusMap().at(0).first); });
    step(0.1);
    step(0.29);
    EXPECT_EQ(seen, std::vector<std::string>{"init ads.sdk.MobileAds"});
    step(0.01);
    EXPECT_EQ(seen, (std::vector<std::string>{"init ads.sdk.MobileAds", "a", "b"}));
}

// Each round loads and shows a rewarded ad, then closes it after 5 s or after 2 s. The timing
// setting only moves the reward to one side of the close; whether there is a reward at all depends
// on the countdown having run out.
TEST_F(AdsSdkTest, TheRewardComesBeforeOrAfterTheCloseAndNotAtAllWhenClosedEarly) {
    struct Case {
        RewardTiming timing;
        bool waitCountdown;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {RewardTiming::BeforeClose, true, {"opening", "reward Reward 10", "closed"}},
        {RewardTiming::AfterClose, true, {"opening", "closed", "reward Reward 10"}},
        {RewardTiming::BeforeClose, false, {"opening", "closed"}},
        {RewardTiming::AfterClose, false, {"opening", "closed"}},
    };
    for (const auto& c : cases) {
        // Every round uses the same unit id and expects a full-screen ad to be free to open, so it
        // starts from a fresh runtime and a clock at 0.
        SetUp();
        NetworkModel m = fixedModel(1.0);
        m.defaults.rewardTiming = c.timing;
        useModel(m);
        init();
        auto ad = std::make_shared<RewardedAd>(kUnit);
        std::vector<std::string> seen;
        ad->OnAdOpening += [&](auto&, auto&) { seen.push_back("opening"); };
        ad->OnAdClosed += [&](auto&, auto&) { seen.push_back("closed"); };
        ad->OnUserEarnedReward += [&](auto&, const Reward& r) {
            seen.push_back("reward " + r.Type + " " + std::to_string(static_cast<int>(r.Amount)));
        };
        ad->LoadAd(AdRequest::Builder().Build());
        step(0);
        ASSERT_TRUE(ad->GetRewardItem());
        ad->Show();
        EXPECT_FALSE(ad->GetRewardItem()) << "no reward item once the ad is no longer loaded";
        step(0);
        ASSERT_EQ(rt.overlays().size(), 1u);
        EXPECT_FALSE(rt.closeButtonShown(rt.overlays()[0])) << "no close button during the countdown";
        // `fixedModel()` leaves the countdown at its default, which 5 s is enough to finish and 2
        // s is not.
        step(c.waitCountdown ? 5.0 : 2.0);
        // Escape closes the ad even at 2 s, while the countdown still runs and no close button has
        // been offered. That is the path by which a player gives up the reward.
        EXPECT_TRUE(rt.escape());
        step(0);
        EXPECT_EQ(seen, c.expected);
    }
}

// Both ads are loaded before either is shown, so the second one fails because the screen is taken
// and not because it was not ready.
TEST_F(AdsSdkTest, AShowWhileAnotherFullScreenAdIsUpFailsWithCodeThree) {
    useModel(fixedModel(1.0));
    init();
    auto a = std::make_shared<InterstitialAd>(kUnit);
    auto b = std::make_shared<InterstitialAd>(kUnit2);
    int code = -1;
    b->OnAdFailedToShow += [&](auto&, const AdErrorEventArgs& e) { code = e.AdError.GetCode(); };
    a->LoadAd(AdRequest::Builder().Build());
    b->LoadAd(AdRequest::Builder().Build());
    step(0);
    a->Show();
    step(0);
    b->Show();
    step(0);
    EXPECT_EQ(code, 3);
    // A queued show failure comes before the model.
    rt.scriptShowFail(kUnit, 4);
    // Code 3 is still in `code` from the first half, so only a new event can change it to 4.
    auto c = std::make_shared<InterstitialAd>(kUnit);
    c->OnAdFailedToShow += [&](auto&, const AdErrorEventArgs& e) { code = e.AdError.GetCode(); };
    // The first ad has to leave the screen before the third is shown. Otherwise the show could
    // fail with code 3 for the occupied screen, and the queued code 4 would not be what is tested.
    rt.escape();
    c->LoadAd(AdRequest::Builder().Build());
    step(0);
    c->Show();
    step(0);
    EXPECT_EQ(code, 4);
}

// The banner is followed through its life: no ad and no input at first, then visible after 100 ms,
// then pressed, and at last hidden. The game is held only while the landing page is open, not
// while the banner merely shows.
TEST_F(AdsSdkTest, ABannerAppearsAtItsLoadAndAClickOpensALandingPageThatHoldsTheGame) {
    useModel(fixedModel(1.0, 100));
    init();
    MobileAds::SetiOSAppPauseOnBackground(true);
    auto b = std::make_shared<BannerView>(kUnit, AdSize::Banner, AdPosition::Bottom);
    std::vector<std::string> seen;
    b->OnAdLoaded += [&](auto&, auto&) { seen.push_back("loaded"); };
    b->OnPaidEvent += [&](auto&, auto&) { seen.push_back("paid"); };
    b->OnAdOpening += [&](auto&, auto&) { seen.push_back("opening"); };
    b->OnAdClosed += [&](auto&, auto&) { seen.push_back("closed"); };
    b->LoadAd(AdRequest::Builder().Build());
    EXPECT_FALSE(b->visible());
    EXPECT_FALSE(rt.pointerDown({540, 1900})) << "a view without an ad takes no input";
    step(0.1);
    EXPECT_TRUE(b->visible());
    const auto [min, max] = rt.bannerRect(*b);
    EXPECT_EQ(min, glm::vec2(60, 1770)); // 320 x 50 dp at 3 canvas pixels per dp, centred on the bottom edge
    EXPECT_EQ(max, glm::vec2(1020, 1920));
    EXPECT_FALSE(rt.pointerDown({540, 1000})) << "presses outside the banner reach the game";
    EXPECT_FALSE(rt.holdsGame()) << "a banner holds nothing";
    // It takes a press and a release on the banner to make the click, and the page opens with the
    // next step. A press that returns true was taken by the ad, so the game must not act on it as
    // well.
    EXPECT_TRUE(rt.pointerDown({540, 1850}));
    rt.pointerUp({540, 1850});
    step(0);
    EXPECT_TRUE(rt.holdsGame());
    EXPECT_TRUE(rt.escape());
    step(0);
    EXPECT_FALSE(rt.holdsGame());
    b->Hide();
    EXPECT_FALSE(rt.pointerDown({540, 1850})) << "a hidden banner takes nothing";
    EXPECT_EQ(seen, (std::vector<std::string>{"loaded", "paid", "opening", "closed"}));
}

TEST_F(AdsSdkTest, ViewsKeepInsideTheSafeAreaWhereTheyAreDrawnPressedAndDumped) {
    // 1080 x 2340 canvas, 3 canvas pixels per dp: a banner is 960 x 150, a rectangle 900 x 750.
    const glm::vec2 canvas(1080, 2340), insets(132, 102);
    // `min` is the expected top left corner. The insets are the top one in `x` (132) and the
    // bottom one in `y` (102), not a horizontal and a vertical margin.
    struct Case {
        AdPosition position;
        AdSize size;
        glm::vec2 min;
    };
    // Worked through: a bottom banner starts at 2340 - 102 - 150 = 2088, a right-hand one at 1080
    // - 960 = 120 and a middle one at half of that, 60. The rectangle is centred in what the
    // insets leave free, not in the canvas: (132 + 2340 - 102 - 750) / 2 = 810.
    const Case cases[] = {
        {AdPosition::Top, AdSize::Banner, {60, 132}},
        {AdPosition::Bottom, AdSize::Banner, {60, 2340 - 102 - 150}},
        {AdPosition::TopLeft, AdSize::Banner, {0, 132}},
        {AdPosition::TopRight, AdSize::Banner, {120, 132}},
        {AdPosition::BottomLeft, AdSize::Banner, {0, 2088}},
        {AdPosition::BottomRight, AdSize::Banner, {120, 2088}},
        {AdPosition::Center, AdSize::MediumRectangle, {90, (132 + 2340 - 102 - 750) / 2.0f}},
    };
    for (const Case& c : cases) {
        const auto [min, max] = Runtime::placeView(canvas, insets, c.size, c.position);
        EXPECT_EQ(min, c.min) << static_cast<int>(c.position);
        EXPECT_EQ(max - min, glm::vec2(c.size.Width, c.size.Height) * 3.0f) << static_cast<int>(c.position);
    }
    // Insets that leave no room for the view keep it on the canvas, below the notch.
    EXPECT_EQ(Runtime::placeView({1080, 1920}, {1000, 1000}, AdSize::Banner, AdPosition::Bottom).first.y, 1000);

    useModel(fixedModel(1.0, 0));
    init();
    // From here on the same geometry is checked on a live banner. It covers 2088 to 2238, so a
    // press at 2200 lands on it and one at 2300 falls in the 102 pixels kept free below.
    rt.setCanvasSize(canvas);
    rt.setSafeInsets(insets);
    auto b = std::make_shared<BannerView>(kUnit, AdSize::Banner, AdPosition::Bottom);
    b->LoadAd(AdRequest::Builder().Build());
    step(0.1);
    ASSERT_TRUE(b->visible());
    EXPECT_FALSE(rt.pointerDown({540, 2300})) << "the home bar under the banner is no banner";
    EXPECT_TRUE(rt.pointerDown({540, 2200}));
    rt.pointerUp({540, 2200});
    const nlohmann::json dump = rt.dump();
    EXPECT_EQ(dump["canvas"]["safeInsets"], nlohmann::json::array({132, 102}));
    ASSERT_EQ(dump["ads"].size(), 1u);
    // The dump lists left, top, right and bottom, not a position and a size.
    EXPECT_EQ(dump["ads"][0]["rect"], nlohmann::json::array({60, 2088, 1020, 2238}));
    // The banner that is already up follows the new insets without another load, because its
    // rectangle is worked out from the current ones: the lower edge goes from 2238 to 2340.
    rt.setSafeInsets({0, 0});
    EXPECT_EQ(rt.bannerRect(*b).second.y, 2340) << "without a home bar it sits on the bottom edge";
}

TEST_F(AdsSdkTest, AnInterstitialsCloseButtonSitsBelowTheNotchAndClosesThere) {
    // 1080 x 2340 with a 132 px notch: 3 canvas pixels per dp, the button 144 px square, 36 px in.
    useModel(fixedModel(1.0, 0));
    init();
    rt.setCanvasSize({1080, 2340});
    rt.setSafeInsets({132, 102});
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    // Ten seconds give the close button time to appear; the next lines need it to be up before
    // they ask where it is.
    step(10);
    ASSERT_EQ(rt.overlays().size(), 1u);
    ASSERT_TRUE(rt.closeButtonShown(rt.overlays().back()));
    const auto [min, max] = rt.closeButtonRect(rt.overlays().back());
    // Counted from the right edge, 1080 - 36 - 144 = 900; from the top, the button's own margin of
    // 36 is added to the notch, 132 + 36 = 168.
    EXPECT_EQ(min, glm::vec2(900, 132 + 36));
    EXPECT_EQ(max - min, glm::vec2(144));
    // The middle of the button is (972, 240). Release at the same point completes the press, and
    // the step after it takes the overlay away.
    ASSERT_TRUE(rt.pointerDown((min + max) * 0.5f));
    rt.pointerUp((min + max) * 0.5f);
    step(1);
    EXPECT_TRUE(rt.overlays().empty()) << "the press below the notch closed the ad";
}

TEST_F(AdsSdkTest, EveryOverlaysCreativeAndHeadingKeepClearOfItsCloseButtonAndInsideTheSafeArea) {
    using Rect = std::pair<glm::vec2, glm::vec2>;
    // The comparisons are strict, so two rectangles that only share an edge do not count as
    // overlapping.
    auto overlaps = [](const Rect& a, const Rect& b) {
        return a.first.x < b.second.x && b.first.x < a.second.x && a.first.y < b.second.y && b.first.y < a.second.y;
    };
    struct Shape {
        glm::vec2 canvas, insets; // canvas pixels
    };
    // The reference canvas, a 19.5:9 phone, the tallest shape filled, a tablet; each bare, with a
    // phone's notch and home bar, and with a deep cut-out.
    const Shape shapes[] = {{{1080, 1920}, {0, 0}},     {{1080, 1920}, {72, 51}},   {{1080, 2340}, {0, 0}},
                            {{1080, 2340}, {132, 102}}, {{1080, 2340}, {220, 102}}, {{1080, 2640}, {150, 110}},
                            {{1440, 1920}, {0, 0}},     {{1440, 1920}, {45, 38}}};
    const OverlayKind kinds[] = {OverlayKind::Interstitial, OverlayKind::Rewarded, OverlayKind::AppOpen,
                                 OverlayKind::Landing};
    for (const Shape& s : shapes) {
        rt.setCanvasSize(s.canvas);
        rt.setSafeInsets(s.insets);
        for (OverlayKind kind : kinds) {
            // No ad is loaded or shown here. An overlay with just its kind set is enough, since
            // the three rectangles are asked for with nothing else but the canvas and the insets
            // given to the runtime.
            Overlay o;
            o.kind = kind;
            const Rect close = rt.closeButtonRect(o), creative = rt.creativeRect(o), heading = rt.headingRect(o);
            const std::string at = "kind " + std::to_string(static_cast<int>(kind)) + " on " +
                                   std::to_string(int(s.canvas.x)) + "x" + std::to_string(int(s.canvas.y)) +
                                   " insets " + std::to_string(int(s.insets.x)) + "/" + std::to_string(int(s.insets.y));
            EXPECT_FALSE(overlaps(close, creative)) << at << ": the close button lies on the creative";
            EXPECT_FALSE(overlaps(close, heading)) << at << ": the close button lies on the heading";
            EXPECT_FALSE(overlaps(heading, creative)) << at << ": the heading runs into the creative";
            EXPECT_LT(creative.first.y, creative.second.y) << at;
            // The notch depth is `insets.x` and the home bar `insets.y`, so the upper limit is
            // `insets.x` itself and the lower one is the canvas height less `insets.y`.
            for (const Rect& r : {close, heading})
                EXPECT_GE(r.first.y, s.insets.x) << at << ": under the notch";
            EXPECT_GE(creative.first.y, s.insets.x) << at;
            if (kind != OverlayKind::Landing) { // a page's body may run on under the home bar
                EXPECT_LE(creative.second.y, s.canvas.y - s.insets.y) << at << ": on the home bar";
            }
            EXPECT_LE(close.second.y, s.canvas.y - s.insets.y) << at;
            EXPECT_GE(creative.first.x, 0.0f) << at;
            EXPECT_LE(creative.second.x, s.canvas.x) << at;
        }
    }
}

TEST_F(AdsSdkTest, TheSameSeedGivesTheSameOutcomesAndLatencies) {
    // Each run rebuilds the runtime, the model and the clock, so the seed is the only thing that
    // differs between runs. It is set after the model and before the first request, so that every
    // draw follows from it.
    auto run = [&](std::uint64_t seed) {
        SetUp();
        NetworkModel m;
        m.defaults.fillRate = 0.5;
        m.defaults.failureCodes = std::vector<int>{0, 2, 3, 9};
        useModel(m);
        rt.seed(seed);
        init();
        std::vector<std::string> seen;
        for (int i = 0; i < 40; ++i) {
            auto ad = std::make_shared<InterstitialAd>(i % 2 ? kUnit : kUnit2);
            const double start = t;
            // The start time is captured by value because each ad has its own; the difference to
            // the clock at the event is the latency in whole milliseconds.
            ad->OnAdLoaded += [&seen, this, start](auto&, auto&) {
                seen.push_back("ok after " + std::to_string(std::lround((t - start) * 1000)));
            };
            ad->OnAdFailedToLoad += [&seen, this, start](auto&, const AdFailedToLoadEventArgs& e) {
                seen.push_back(std::to_string(e.LoadAdError.GetCode()) + " after " +
                               std::to_string(std::lround((t - start) * 1000)));
            };
            ad->LoadAd(AdRequest::Builder().Build());
            // Steps of 1 ms make the recorded latency exact to the millisecond, where one long
            // step would show the same time for every ad. A second in all is enough for each
            // answer to arrive, which the size of 40 confirms.
            for (int f = 0; f < 1000; ++f)
                step(0.001);
            t += 20; // past every throttle window
        }
        return seen;
    };
    // The three runs share the one runtime and must not overlap; declarators in one declaration
    // are evaluated from left to right, so each run ends before the next begins.
    const auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a.size(), 40u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The events are raised straight on the ad from the test's own threads, with no initialisation,
// load or show. What is under test is the event's handler list and the hand-over to the main
// thread under load.
TEST_F(AdsSdkTest, ExecutorActionsFromManyThreadsRunOnTheMainThreadInEachThreadsOrder) {
    // Thousands of events raised from several threads at once; every handler only hands over.
    constexpr int kThreads = 6, kEach = 2000;
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    std::vector<int> seen; // main thread only
    const auto mainId = std::this_thread::get_id();
    std::atomic<bool> offMain{false};
    ad->OnPaidEvent += [&](const std::shared_ptr<InterstitialAd>&, const AdValueEventArgs& v) {
        // The event's arguments are copied into the action, since it runs later, in a drain on the
        // main thread, when the raise that supplied them has returned.
        MobileAdsEventExecutor::ExecuteInUpdate([&, v] {
            if (std::this_thread::get_id() != mainId) offMain = true;
            seen.push_back(static_cast<int>(v.AdValue.Value));
        });
    };
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            // The value carries both the thread and the position: item 42 of thread 3 is 300042.
            // With 2000 items to a thread the position stays below 100000, so the two never mix.
            for (int i = 0; i < kEach; ++i)
                ad->OnPaidEvent.raise(ad, AdValueEventArgs{AdValue{PrecisionType::Precise, k * 100000 + i, "USD"}});
            ++done;
        });
    // Draining goes on while the threads are still adding, so that adding and draining really do
    // overlap.
    while (done < kThreads)
        step(0.016);
    for (auto& th : threads)
        th.join();
    // A thread counts itself done after its last raise, which may come after the loop's last drain
    // has passed. With all threads joined nothing more can be added, so this one step collects the
    // rest.
    step(0.016);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_FALSE(offMain);
    for (int k = 0; k < kThreads; ++k) {
        // Starting at -1 lets position 0 pass. Order is checked within one thread at a time,
        // because how the threads interleave is left to chance.
        int last = -1;
        for (int v : seen)
            if (v / 100000 == k) {
                ASSERT_GT(v % 100000, last);
                last = v % 100000;
            }
    }
}

TEST_F(AdsSdkTest, AnActionThatThrowsIsLoggedAndTheNextOnesStillRun) {
    int ran = 0;
    MobileAdsEventExecutor::ExecuteInUpdate([] { throw std::runtime_error("boom"); });
    MobileAdsEventExecutor::ExecuteInUpdate([&] {
        ++ran;
        // An action queued from within a running one is left for the next drain. That keeps an
        // action that queues itself again from holding a frame forever, and the count of 1 after
        // the first step shows it.
        MobileAdsEventExecutor::ExecuteInUpdate([&] { ++ran; }); // waits for the next frame
    });
    step(0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(logged("error in a main-thread action: boom"));
    step(0);
    EXPECT_EQ(ran, 2);
}

// Three loads are made under three configurations: the initial one, one that lists this device,
// and the initial one again. The hint must come with the first load and not again with the third,
// although that one lacks the device too.
TEST_F(AdsSdkTest, RequestsRecordTheConfigurationAndHintOnceAtTheFirstOneWithoutThisDevice) {
    init();
    const std::string hint = "Ads: To get test ads on this device, add \"0123456789ABCDEF0123456789ABCDEF\" to the "
                             "test device ids of the request configuration.";
    // Compares whole lines, so any change to the wording of the hint makes the count 0.
    auto count = [&] { return std::count(lines.begin(), lines.end(), hint); };
    auto a = std::make_shared<InterstitialAd>(kUnit);
    a->LoadAd(AdRequest::Builder().AddExtra("npa", "1").Build());
    // The first load has already been made, so this must not change its record: its tag stays null
    // and its test flag false, while the second load gets -1 and true.
    MobileAds::SetRequestConfiguration(RequestConfiguration::Builder()
                                           .SetTagForChildDirectedTreatment(TagForChildDirectedTreatment::Unspecified)
                                           .SetTestDeviceIds({"0123456789ABCDEF0123456789ABCDEF"})
                                           .build());
    auto b = std::make_shared<InterstitialAd>(kUnit2);
    b->LoadAd(AdRequest::Builder().Build());
    MobileAds::SetRequestConfiguration(RequestConfiguration{});
    auto c = std::make_shared<RewardedAd>(kUnit2);
    c->LoadAd(AdRequest::Builder().Build());
    EXPECT_EQ(count(), 1);
    const nlohmann::json d = rt.dump();
    const auto& r = d["requests"];
    EXPECT_EQ(r[0]["extras"]["npa"], "1");
    EXPECT_TRUE(r[0]["tag"].is_null());
    EXPECT_FALSE(r[0]["test_device"].get<bool>());
    EXPECT_EQ(r[1]["tag"], -1);
    EXPECT_TRUE(r[1]["test_device"].get<bool>());
    EXPECT_FALSE(r[2]["test_device"].get<bool>()) << "each load copies the configuration of its call";
}

TEST_F(AdsSdkTest, TheModelFileIsCheckedKeyByKey) {
    struct Case {
        const char* json;
        const char* error; // nullptr: accepted
    };
    // The entry 18446744073709551619 is 2^64 + 3, which would wrap round to 3, a code other cases
    // accept. Where `precision` is tested, `micros` is the largest signed 64-bit number and valid,
    // so the error has to come from the precision. Each error names the path to the key, which
    // lets someone editing the file find it.
    const std::vector<Case> cases = {
        {R"({"defaults": {"fill_rate": 0.5, "latency_ms": [0, 10], "reward_timing": "after_close"}})", nullptr},
        {R"({"units": {"x": {"fill_rate": 1.5}}})", "units.x.fill_rate: out of range"},
        {R"({"defaults": {"failure_codes": []}})", "defaults.failure_codes: expected a non-empty list"},
        {R"({"defaults": {"failure_codes": [4]}})", "defaults.failure_codes: not a load error code"},
        {R"({"formats": {"video": {}}})", "formats.video: unknown key"},
        {R"({"defaults": {"show_failure": 2}})", "defaults.show_failure: expected null, 0 or 4"},
        {R"({"defaults": {"latency_ms": [10, 5]}})", "defaults.latency_ms: max below min"},
        {R"({"throttle": {"failures": 3, "secs": 1}})", "throttle.secs: unknown key"},
        {R"({"formats": {"interstitial": {"frequency_cap": {"impressions": 1, "seconds": 45, "per": "full_screen"}}}})",
         nullptr},
        {R"({"units": {"x": {"frequency_cap": null}}})", nullptr},
        {R"({"defaults": {"frequency_cap": {"impressions": 0, "seconds": 45}}})",
         "defaults.frequency_cap.impressions: out of range"},
        {R"({"defaults": {"frequency_cap": {"impressions": 1}}})", "defaults.frequency_cap.seconds: missing"},
        {R"({"defaults": {"frequency_cap": {"impressions": 1, "seconds": 5, "per": "app"}}})",
         "defaults.frequency_cap.per: expected"},
        // Whole numbers past the signed 64-bit range must not wrap round into a range (2^64 - 1 is -1).
        {R"({"init": {"adapters": [{"name": "a", "state": 18446744073709551615}]}})",
         "init.adapters[].state: out of range"},
        {R"({"init": {"adapters": [{"name": "a", "state": 9223372036854775808}]}})",
         "init.adapters[].state: out of range"},
        {R"({"init": {"adapters": [{"name": "a", "state": -1}]}})", nullptr},
        {R"({"init": {"latency_ms": 18446744073709551615}})", "init.latency_ms: out of range"},
        {R"({"throttle": {"failures": 18446744073709551615}})", "throttle.failures: out of range"},
        {R"({"defaults": {"paid": {"micros": 18446744073709551615}}})", "defaults.paid.micros: expected"},
        {R"({"defaults": {"paid": {"micros": 9223372036854775807, "precision": 18446744073709551615}}})",
         "defaults.paid.precision: out of range"},
        {R"({"defaults": {"failure_codes": [18446744073709551619]}})", "defaults.failure_codes"},
        {R"({"defaults": {"latency_ms": [0, 18446744073709551615]}})", "defaults.latency_ms: out of range"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto m = NetworkModel::fromJson(nlohmann::json::parse(c.json), &error);
        if (!c.error) {
            EXPECT_TRUE(m) << c.json << ": " << error;
        } else {
            EXPECT_FALSE(m) << c.json;
            // `rfind` from position 0 asks whether the message begins with the expected text, so a
            // case may give just the start, such as "defaults.paid.micros: expected".
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
    // A unit's value comes before its format's, which comes before the defaults.
    auto m = NetworkModel::fromJson(nlohmann::json::parse(R"({"defaults": {"fill_rate": 0.1, "countdown_seconds": 3},
                                  "formats": {"rewarded": {"fill_rate": 0.2}}, "units": {"u": {"fill_rate": 0.3}}})"),
                                    nullptr);
    ASSERT_TRUE(m);
    // The look-up goes setting by setting. Unit "u" has its own 0.3; "v" has no entry and falls
    // back to the 0.2 of the rewarded format; a banner has neither and gets the default 0.1. The
    // countdown is given only in the defaults, so that value applies.
    EXPECT_DOUBLE_EQ(m->resolve(AdFormat::Rewarded, "u").fillRate, 0.3);
    EXPECT_DOUBLE_EQ(m->resolve(AdFormat::Rewarded, "v").fillRate, 0.2);
    EXPECT_DOUBLE_EQ(m->resolve(AdFormat::Banner, "v").fillRate, 0.1);
    EXPECT_DOUBLE_EQ(m->resolve(AdFormat::Banner, "v").countdownSeconds, 3);
}

// A model that cannot be read at all is refused naming the file, as a bad key is.
TEST_F(AdsSdkTest, AModelPathThatIsNoReadableFileIsRefusedNamingIt) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("model-" + std::to_string(getpid()));
    // One call makes both the directory and, inside it, a folder whose name looks like a model
    // file, so that a name ending in .json alone cannot get a path accepted.
    std::filesystem::create_directories(dir / "folder.json");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it.
    std::ofstream(dir / "bad.json") << R"({"init": {"adapters": [{"name": "a", "state": 18446744073709551615}]}})";
    std::ofstream(dir / "cut.json") << R"({"init": {)";
    const std::pair<std::string, const char*> cases[] = {
        {(dir / "folder.json").string(), "not a regular file"},
        {(dir / "absent.json").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(dir / "cut.json").string(), "not valid JSON"},
        {(dir / "bad.json").string(), "init.adapters[].state: out of range"},
    };
    // Each message must begin with the path and a colon, followed by a reason. The last case
    // passes on the same key error as the test above, so the file's name is put in front of the
    // model's own message.
    for (const auto& [path, why] : cases) {
        std::string error;
        EXPECT_FALSE(NetworkModel::fromFile(path, &error)) << path;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(AdsSdkTest, TheShippedModelFileLoads) {
    std::string error;
    auto m = NetworkModel::fromFile(std::string(CHAINRUNNER_ASSET_DIR) + "/ads_network.json", &error);
    ASSERT_TRUE(m) << error;
    // Full-screen ads are paced to about one in 45 s; rewarded videos, which the player asks
    // for, are not capped.
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::AppOpen}) {
        // The cap is looked up as a request would find it, through the unit and its format down to
        // the defaults, so the file may set it at whichever level it likes.
        const auto cap = m->resolve(f, kUnit).frequencyCap;
        ASSERT_TRUE(cap) << formatName(f);
        EXPECT_EQ(cap->impressions, 1);
        EXPECT_GE(cap->seconds, 30);
        EXPECT_EQ(cap->per, FrequencyCap::Scope::FullScreen);
    }
    EXPECT_FALSE(m->resolve(AdFormat::Rewarded, kUnit).frequencyCap);
}

// Shows a loaded full-screen ad and closes it again, `t` seconds on.
template <class Ad> void showAndClose(Runtime& rt, Ad& ad, const std::function<void(double)>& step) {
    // A fatal assertion leaves only this function, not the test that called it. The clock is 0.1 s
    // past the show when it returns, and callers that measure a window from the impression have to
    // count that in.
    ad.Show();
    step(0);
    ASSERT_TRUE(rt.fullScreenOnScreen());
    std::string error;
    ASSERT_TRUE(rt.scriptClose(&error)) << error;
    step(0.1);
    ASSERT_FALSE(rt.fullScreenOnScreen());
}

TEST_F(AdsSdkTest, AFrequencyCapTurnsLoadsDownWithNoFillUntilItsWindowHasPassed) {
    struct Case {
        const char* name;
        FrequencyCap cap;
        std::string secondUnit; // the unit loaded after the first one was shown
        bool capped;            // the second load, made at once, is over the cap
    };
    const std::string other = "ca-app-pub-1111222233334444/1033173714";
    const std::vector<Case> cases = {
        {"same unit", {1, 45, FrequencyCap::Scope::Unit}, kUnit, true},
        {"another unit, counted per unit", {1, 45, FrequencyCap::Scope::Unit}, other, false},
        {"another unit, counted per format", {1, 45, FrequencyCap::Scope::Format}, other, true},
        {"two in the window", {2, 45, FrequencyCap::Scope::Unit}, kUnit, false},
    };
    // Each round shows one ad and then loads a second at once. Where the cap applies, it goes on
    // to find the edge of the 45 s window with two more loads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        NetworkModel m = fixedModel(1.0, 0);
        // The cap is set for the format, so both unit ids fall under it. Its scope then decides
        // which impressions are counted against a load: those of the same unit, or those of the
        // whole format.
        m.formats[AdFormat::Interstitial].frequencyCap = std::optional<FrequencyCap>{c.cap};
        useModel(m);
        init();
        auto first = std::make_shared<InterstitialAd>(kUnit);
        first->LoadAd(AdRequest::Builder().Build());
        step(0);
        ASSERT_TRUE(first->IsLoaded());
        showAndClose(rt, *first, [this](double dt) { step(dt); });
        auto second = std::make_shared<InterstitialAd>(c.secondUnit);
        std::optional<int> failure;
        second->OnAdFailedToLoad += [&](auto&, const AdFailedToLoadEventArgs& e) { failure = e.LoadAdError.GetCode(); };
        second->LoadAd(AdRequest::Builder().Build());
        step(0);
        EXPECT_EQ(second->IsLoaded(), !c.capped);
        if (c.capped) {
            EXPECT_EQ(failure, error_code::NoFill);
            // To the game a capped load looks like any other without a fill; only the flag in the
            // dump tells the two apart.
            EXPECT_EQ(rt.dump()["requests"].back().value("capped", false), true);
            // 45 s after the impression the window is clear again.
            step(44.8);
            // `showAndClose()` used 0.1 s, so after 44.8 more this load comes 44.9 s after the
            // impression and is still refused. Another 0.2 s makes it 45.1, and the fourth load
            // goes through. The refused loads in between do not extend the window, since only
            // impressions count.
            auto third = std::make_shared<InterstitialAd>(c.secondUnit);
            third->LoadAd(AdRequest::Builder().Build());
            step(0);
            EXPECT_FALSE(third->IsLoaded()) << "still inside the window";
            step(0.2);
            auto fourth = std::make_shared<InterstitialAd>(c.secondUnit);
            fourth->LoadAd(AdRequest::Builder().Build());
            step(0);
            EXPECT_TRUE(fourth->IsLoaded());
        }
        TearDown();
    }
}

// Two ads of other formats are shown in turn, each followed at once by an interstitial load. The
// interstitial that does load is never shown, so it adds no impression of its own and the refusal
// at the end can only come from the app-open ad.
TEST_F(AdsSdkTest, AFullScreenCapCountsAppOpenAndInterstitialButNotRewarded) {
    NetworkModel m = fixedModel(1.0, 0);
    m.formats[AdFormat::Interstitial].frequencyCap =
        std::optional<FrequencyCap>{FrequencyCap{1, 45, FrequencyCap::Scope::FullScreen}};
    useModel(m);
    init();
    // A rewarded video watched does not count against the interstitial's cap.
    auto video = std::make_shared<RewardedAd>(kUnit2);
    video->LoadAd(AdRequest::Builder().Build());
    step(0);
    ASSERT_TRUE(video->IsLoaded());
    video->Show();
    step(0);
    ASSERT_TRUE(rt.fullScreenOnScreen());
    // The reward is granted by the script without waiting for the countdown, so the video counts
    // as watched to the end when it is closed.
    ASSERT_TRUE(rt.scriptReward(nullptr));
    step(0);
    std::string error;
    ASSERT_TRUE(rt.scriptClose(&error)) << error;
    // The clock moves only 0.1 s, far inside the 45 s window, so the load that follows can succeed
    // only if the video was not counted.
    step(0.1);
    auto ad = std::make_shared<InterstitialAd>(kUnit);
    ad->LoadAd(AdRequest::Builder().Build());
    step(0);
    EXPECT_TRUE(ad->IsLoaded());
    // An app-open ad shown does; the app-open format itself has no cap here.
    std::shared_ptr<AppOpenAd> open;
    AppOpenAd::LoadAd(kUnit2, ScreenOrientation::Portrait, AdRequest::Builder().Build(),
                      [&](std::shared_ptr<AppOpenAd> a, const AdFailedToLoadEventArgs*) { open = a; });
    step(0);
    rt.drainExecutor();
    ASSERT_TRUE(open);
    showAndClose(rt, *open, [this](double dt) { step(dt); });
    auto next = std::make_shared<InterstitialAd>(kUnit);
    next->LoadAd(AdRequest::Builder().Build());
    step(0);
    EXPECT_FALSE(next->IsLoaded());
}

} // namespace
