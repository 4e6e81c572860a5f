// The wrapper's formats driven through the simulated SDK: load, fail-over with back-off, give up,
// show, close, reload, with the counters, positions, flags and log lines after each.
#include "ads/medaition_setting.h"
#include "ads_fixture.h"
#include "platform/ads/interstitial_ad.h"
#include "platform/ads/mobile_ads_event_executor.h"
#include "platform/main_thread.h"

#include <cmath>
#include <thread>

namespace chainrunner::test {
namespace {

using M = MedaitionSetting;

// Times between consecutive requests, rounded to whole seconds.
std::vector<int> gaps(const std::vector<Request>& rs) {
    // n requests give n - 1 gaps, so an empty or single-entry list gives an empty result. Rounding
    // absorbs the frame length: a retry due after 2 s goes out on a frame slightly later, say at
    // 2.02 s, and still counts as 2.
    std::vector<int> out;
    for (std::size_t i = 1; i < rs.size(); ++i)
        out.push_back(static_cast<int>(std::lround(rs[i].time - rs[i - 1].time)));
    return out;
}

TEST_F(AdsTest, InterstitialFailuresBackOffAndFailOverThenGiveUpAfterTheTwentyFirst) {
    useModel(model(0.0));
    makeFacade();
    facade->RequestInterstitial();
    // The delays add up to 62 s for the first five and 15 x 64 = 960 s for the rest, so the last
    // retry goes out at about 1022 s. The remaining time is several times the longest delay, so a
    // 22nd request would show up in the count.
    run(1400);
    const auto rs = requests("interstitial");
    ASSERT_EQ(rs.size(), 21u) << "the first request and 20 retries";
    EXPECT_EQ(gaps(rs),
              (std::vector<int>{2, 4, 8, 16, 32, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}));
    // The position wraps at three: requests 0, 1, 2 and 3 ask for entries 0, 1, 2 and 0, and the
    // last one, number 20, asks for entry 2.
    for (std::size_t i = 0; i < rs.size(); ++i)
        EXPECT_EQ(rs[i].unit, M::admobIntertetitalAdId[i % 3]) << "request " << i;
    // The counter counts failures, not retries: the first request and its 20 retries failed, which
    // makes 21.
    EXPECT_EQ(admob->interstitialFailedCounter, 21);
    EXPECT_TRUE(admob->isInterstitialStopped);
    EXPECT_FALSE(admob->initLoaded);
    EXPECT_EQ(count("Interstitail is not available Right Now"), 1);
    EXPECT_TRUE(loggedPrefix("HandleInterstitialFailedToLoad event received with message: {\"Code\":3,\"Message\":"
                             "\"No fill.\",\"Domain\":\"ads.sdk\",\"Cause\":\"null\"}"));
    // Once stopped, a new request still goes out but its failure is silent.
    eng::log().clear();
    facade->RequestInterstitial();
    // Longer than the 64 s cap on the delay, so a retry after this failure would have gone out by
    // now and made the count below 23.
    run(100);
    EXPECT_EQ(requests("interstitial").size(), 22u);
    EXPECT_EQ(admob->interstitialFailedCounter, 21);
    EXPECT_FALSE(loggedPrefix("HandleInterstitialFailedToLoad"));
}

TEST_F(AdsTest, AnInterstitialLoadResetsTheBackOffAndACloseReloadsFromTheSamePosition) {
    useModel(model(0.0));
    makeFacade();
    facade->RequestInterstitial();
    run(7); // failures at 0 and 2 s: position 2 is being asked at 6 s
    // The position moves when a retry goes out, not when a request fails. The third request has
    // failed by now, yet the index stays at 2 until the retry at 14 s wraps it to 0.
    EXPECT_EQ(admob->initAdIndex, 2);
    rt.scriptFill("*", true);
    // The clock goes from 7 s to 16 s, past the retry due at 14 s. Turning the fill on does not
    // bring that retry forward.
    run(9); // the retry at 14 s loads, from position 0
    ASSERT_TRUE(admob->initLoaded);
    EXPECT_EQ(admob->interstitialFailedCounter, 0);
    EXPECT_EQ(admob->initAdIndex, 0);
    EXPECT_EQ(count("HandleInterstitialLoaded event received"), 1);

    // Shown and closed: the time scale found at opening comes back, and the next one is asked
    // from the same position.
    world.setTimeScale(1);
    // The events of a show or a close take effect in the frame after the call, so a frame runs
    // before their log lines are counted.
    admob->interstitial->Show();
    frame();
    EXPECT_EQ(count("HandleInterstitialOpened event received"), 1);
    world.setTimeScale(0.5f); // changed while the ad is up
    std::string err;
    ASSERT_TRUE(rt.scriptClose(&err));
    frame();
    // 1.0 is the scale at opening. A close that left the scale alone would give 0.5 here.
    EXPECT_FLOAT_EQ(world.timeScale(), 1.0f);
    EXPECT_EQ(count("HandleInterstitialClosed event received"), 1);
    const auto rs = requests("interstitial");
    // A close asks again from entry 0, where the ad just shown came from. A failure would have
    // moved on to entry 1.
    EXPECT_EQ(rs.back().unit, M::admobIntertetitalAdId[0]);
    EXPECT_EQ(admob->initAdIndex, 0);

    // Opened while paused: closing leaves the game paused.
    frame();
    // The reload asked for at the close needs the frame above to finish loading before it can be
    // shown.
    ASSERT_TRUE(admob->interstitial->IsLoaded());
    world.setTimeScale(0);
    admob->interstitial->Show();
    frame();
    ASSERT_TRUE(rt.scriptClose(&err));
    frame();
    // This tells restoring the saved scale apart from setting it to 1, which would also have
    // passed the first half of the test.
    EXPECT_FLOAT_EQ(world.timeScale(), 0.0f);
}

TEST_F(AdsTest, BannerFailuresWalkTheBannerListAtTheSamePosition) {
    useModel(model(0.0));
    makeFacade();
    facade->RequestBannerTopRight();
    // Stops just after the failure at 62 s. The next retry would wait 64 s, until 126 s, so
    // exactly six requests are expected.
    run(65); // failures at 0, 2, 6, 14, 30 and 62 s
    const auto rs = requests("banner");
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_EQ(gaps(rs), (std::vector<int>{2, 4, 8, 16, 32}));
    const std::vector<int> positions{0, 1, 2, 0, 1, 2};
    for (std::size_t i = 0; i < rs.size(); ++i)
        EXPECT_EQ(rs[i].unit, M::admobBannerAdId[static_cast<std::size_t>(positions[i])]);
    EXPECT_EQ(admob->bannerType, Admob::BannerType::topRight);
    // No banner was filled, yet the line appears six times: it goes with each request and is no
    // sign that an ad loaded.
    EXPECT_EQ(count("**************Baner Loaded*************"), 6);
    // Only the newest view is alive: each retry destroyed the one before.
    int live = 0;
    // Kept in a local because the loop below walks an array inside it. The object is const, so the
    // "ads" key must exist: operator[] on a const json does not add a missing one.
    const nlohmann::json d = rt.dump();
    for (const auto& a : d["ads"])
        live += a["format"] == "banner" && a["state"] != "destroyed";
    EXPECT_EQ(live, 1);
}

TEST_F(AdsTest, ARetryDueAfterANewerBannerLoadedReplacesItWithTheSameId) {
    useModel(model(0.0));
    makeFacade();
    facade->RequestBannerBottom();
    frame(); // failed: a retry is due in 2 s
    rt.scriptFill("*", true);
    facade->RequestBannerTop(); // replaces the failed one and loads
    frame();
    ASSERT_TRUE(admob->bannerLoaded);
    // The load clears the counter but does not cancel the retry that the earlier failure
    // scheduled. That leftover retry is what the rest of the test waits for.
    EXPECT_EQ(admob->bannerFailedCounter, 0);
    // The handle of the loaded view, to tell later whether the member points to another one.
    auto loaded = admob->bannerView;
    run(2.5);
    EXPECT_NE(admob->bannerView, loaded) << "the retry destroyed the loaded banner";
    // A retry after a failure would normally step to entry 1. Here a banner is loaded when it
    // fires, so it asks for entry 0 again.
    EXPECT_EQ(requests("banner").back().unit, M::admobBannerAdId[0]) << "the index stays while bannerLoaded";
    EXPECT_TRUE(admob->bannerView->visible());
    const auto [min, max] = rt.bannerRect(*admob->bannerView);
    // The retry was scheduled by the bottom banner's failure but reads the position when it fires,
    // so the view lands at the top, where y is 0.
    EXPECT_EQ(min.y, 0.0f) << "at the last requested position, the top edge";
}

TEST_F(AdsTest, TheRectangleOnlyLogsAndHideDestroysIt) {
    useModel(model(0.0));
    makeFacade();
    facade->RequestRectangle(6);
    facade->RequestRectangle(6);
    // Longer than the 2 s after which a banner's first retry would go out, so a retried rectangle
    // would have logged a second failure.
    run(5);
    EXPECT_EQ(count("HandleFailedToReceiveAd event received with message: {\"Code\":3,\"Message\":\"No fill.\","
                    "\"Domain\":\"ads.sdk\",\"Cause\":\"null\"}"),
              1)
        << "the first view was destroyed before its result, and a rectangle is not retried";
    // Rectangle failures stay out of the banner's counter and so do not lengthen the banner's
    // back-off.
    EXPECT_EQ(admob->bannerFailedCounter, 0);
    rt.scriptFill("*", true);
    facade->RequestRectangle(6);
    frame();
    auto rect = admob->rectangleAdBannerView;
    ASSERT_TRUE(rect->visible());
    facade->HideRectangleAd();
    // Checked through the handle taken before hiding, since hiding is what destroys the view.
    EXPECT_TRUE(rect->destroyed());
    facade->ShowRectangleAd(); // on the destroyed handle: nothing
    EXPECT_FALSE(rect->visible());
}

TEST_F(AdsTest, RewardedFailuresKeepCountingAcrossLoadsAndTheSameIdIsAskedAgain) {
    useModel(model(0.0));
    makeFacade(); // initialisation asks for the first rewarded ad
    run(3);       // failures at 0 and 2 s
    EXPECT_EQ(admob->rewardedFailedCounter, 2);
    rt.scriptFill("*", true);
    // The clock goes from 3 s to 7 s, past the retry due 4 s after the failure at 2 s.
    run(4); // the retry at 6 s loads
    ASSERT_TRUE(admob->rewardedLoaded);
    EXPECT_EQ(admob->rewardedFailedCounter, 2) << "a rewarded load does not reset the counter";
    for (const auto& r : requests("rewarded"))
        EXPECT_EQ(r.unit, M::admobRewardedAdId[0]);
    // The index has moved to 2 although the requests above asked for entry 0, so it does not
    // choose the rewarded id.
    EXPECT_EQ(admob->rewardedIndex, 2);
}

TEST_F(AdsTest, AnEarnedRewardFiresTheFacadeEventOnceAfterItsLineWhicheverComesFirst) {
    for (const auto timing : {adsdk::RewardTiming::BeforeClose, adsdk::RewardTiming::AfterClose}) {
        SCOPED_TRACE(timing == adsdk::RewardTiming::BeforeClose ? "before close" : "after close");
        // Starts each timing afresh, so that log lines and requests of the first round cannot
        // satisfy the checks of the second.
        restart();
        auto m = model(1.0);
        m.defaults.rewardTiming = timing;
        m.defaults.reward = adsdk::Reward{"coins", 2.5};
        useModel(m);
        makeFacade();
        std::vector<std::string> order;
        facade->onRewardedAdComplete.addListener([&] {
            // Takes the newest log line at the moment the event fires. Finding the reward line
            // there proves it was written before the listeners ran, and a single entry in the list
            // proves the event fired once.
            order.push_back(eng::log().lines().back());
            EXPECT_TRUE(eng::isMainThread());
        });
        // The rewarded ad is asked for during initialisation, and its load result arrives with
        // this frame.
        frame();
        ASSERT_TRUE(facade->IsRewardedAwailable());
        facade->ShowRewardedAd();
        run(5.1, 1.0 / 60);
        std::string err;
        ASSERT_TRUE(rt.scriptClose(&err));
        frame();
        ASSERT_EQ(order, std::vector<std::string>{"HandleRewardedAdRewarded event received for 2.5 coins"});
        const auto& lines = eng::log().lines();
        const auto closed = std::find(lines.begin(), lines.end(), "HandleRewardedAdClosed event received");
        const auto rewarded = std::find(lines.begin(), lines.end(), order[0]);
        ASSERT_NE(closed, lines.end());
        // Both iterators point into the same vector, so comparing them compares the order of the
        // lines. With BeforeClose the reward line must come first, with AfterClose the closing
        // line.
        EXPECT_EQ(rewarded < closed, timing == adsdk::RewardTiming::BeforeClose);
        frame();
        EXPECT_TRUE(facade->IsRewardedAwailable()) << "a new one is asked for at the close";
    }
}

TEST_F(AdsTest, ARewardedShowFailureIsReplacedAtOnceAndNotCounted) {
    makeFacade();
    frame();
    rt.scriptShowFail(M::admobRewardedAdId[0], 4);
    auto first = admob->rewardedAd;
    facade->ShowRewardedAd();
    frame();
    EXPECT_NE(admob->rewardedAd, first);
    // The counter drives the back-off of failed loads. A show failure leaves it at 0 and is
    // answered with a new request straight away.
    EXPECT_EQ(admob->rewardedFailedCounter, 0);
    EXPECT_EQ(count("HandleRewardedAdFailedToShow event received with message: {\"Code\":4,\"Message\":\"A mediation "
                    "adapter failed to show the ad.\",\"Domain\":\"ads.sdk\",\"Cause\":\"null\"}"),
              1);
}

TEST_F(AdsTest, AppOpenAdsExpireAfterFourHoursAndReloadAfterTheyAreDismissed) {
    auto utc = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 55));
    // The lambda holds utc by reference, so assigning to utc moves the world's clock. It is set
    // before the facade is made because the load time is read from this clock.
    world.os().utcClock = [&utc] { return utc; };
    makeFacade();
    frame();
    ASSERT_TRUE(admob->ad);
    EXPECT_EQ(admob->loadTime, utc);
    struct Case {
        std::chrono::minutes age;
        bool available;
    };
    // The two ages sit on either side of the limit: 239 minutes is still available, while 240
    // minutes, exactly four hours, is already expired. The expired case must come last, because
    // the checks after the loop rely on the clock it leaves behind.
    for (const Case c : {Case{std::chrono::minutes(239), true}, Case{std::chrono::minutes(240), false}}) {
        auto at = admob->loadTime + c.age;
        utc = at;
        EXPECT_EQ(admob->IsAdAvailable(), c.available) << c.age.count() << " minutes";
    }
    // Exactly four hours old: neither shown nor replaced.
    const auto before = requests("app_open").size();
    facade->ShowAppOpenAd();
    frame();
    EXPECT_TRUE(rt.overlays().empty());
    EXPECT_EQ(requests("app_open").size(), before);

    // Moving the clock back makes the same ad available again: expiry is worked out from the load
    // time at each query and not stored.
    utc = admob->loadTime + std::chrono::minutes(239);
    facade->ShowAppOpenAd();
    frame();
    EXPECT_EQ(count("Displayed app open ad"), 1);
    EXPECT_TRUE(admob->isShowingAd);
    facade->ShowAppOpenAd(); // on screen: nothing
    // Still one impression after the second call, so that call did not show the ad again.
    EXPECT_EQ(count("Recorded ad impression"), 1);
    EXPECT_EQ(count("Received paid event. (currency: USD, value: 1000"), 1);
    std::string err;
    ASSERT_TRUE(rt.scriptClose(&err));
    frame();
    EXPECT_EQ(count("Closed app open ad"), 1);
    EXPECT_FALSE(admob->isShowingAd);
    EXPECT_EQ(requests("app_open").back().unit, M::admobAppOpenAdId[0]) << "the same position, at once";
}

TEST_F(AdsTest, AppOpenFailuresRetryThroughTheListAndStopAfterTheTwentyFirst) {
    useModel(model(0.0));
    makeFacade();
    // No request is made here: making the facade asks for the first app open ad. The back-off then
    // runs as for interstitials and ends at about 1022 s.
    run(1400);
    const auto rs = requests("app_open");
    ASSERT_EQ(rs.size(), 21u);
    const auto g = gaps(rs);
    // Taking the first three gaps is valid because the check above stops the test unless there are
    // 21 requests, that is 20 gaps.
    EXPECT_EQ(std::vector<int>(g.begin(), g.begin() + 3), (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(rs[1].unit, M::admobAppOpenAdId[1]);
    EXPECT_EQ(rs[2].unit, M::admobAppOpenAdId[2]);
    EXPECT_EQ(rs[3].unit, M::admobAppOpenAdId[0]);
    EXPECT_EQ(count("Appopen is not available Right Now"), 1);
    // The failure line is written for each of the 21 failures, while the give-up line above
    // appears once.
    EXPECT_EQ(count("Failed to load the ad. (reason: No fill.)"), 21);
    EXPECT_TRUE(admob->appOpenStopped);
}

// ---- Mended faults ----------------------------------------------------------------------------

TEST_F(AdsTest, ANewInterstitialRequestLetsGoOfTheOldAdWhoseLateFailureNoLongerCounts) {
    // The first request's ad would fail after 5 s; the splash asks again and that one loads.
    auto m = model(1.0, 100);
    m.units[M::admobIntertetitalAdId[0]].latencyMs = std::pair{100, 100};
    useModel(m);
    makeFacade();
    rt.scriptFail(M::admobIntertetitalAdId[0], 3, 1);
    facade->RequestInterstitial();
    auto orphan = admob->interstitial;
    facade->RequestInterstitial();
    // Long enough for the old ad's failure at 100 ms and for the retry it would have caused 2 s
    // later, at about 2.1 s.
    run(3);
    EXPECT_TRUE(orphan->destroyed());
    EXPECT_EQ(admob->interstitialFailedCounter, 0);
    EXPECT_TRUE(facade->IsinterstitailaAvailable()) << "no retry came to destroy the good ad";
}

TEST_F(AdsTest, LoadEventsOfAReplacedAdAreIgnored) {
    // An event whose work was already queued when its ad was replaced: raised here by hand, as
    // a slow SDK thread would.
    struct Case {
        // Also completes the expected log line, so it must match the wrapper's own word for the
        // format.
        const char* format;
        std::function<void(Admob&)> replaceAndRaiseOld;
        std::function<int(Admob&)> counter;
    };
    const std::vector<Case> cases = {
        {"interstitial",
         [](Admob& a) {
             a.RequestInit(0);
             auto old = a.interstitial;
             a.RequestInit(0);
             old->OnAdFailedToLoad.raise(old, {adsdk::LoadAdError(3, "No fill.")});
         },
         [](Admob& a) { return a.interstitialFailedCounter; }},
        {"rewarded",
         [](Admob& a) {
             // Making the facade has already asked for a rewarded ad, so one more request is
             // enough to replace it. The other two formats have to ask twice.
             auto old = a.rewardedAd;
             a.CreateAndLoadRewardedAd();
             old->OnAdFailedToLoad.raise(old, {adsdk::LoadAdError(3, "No fill.")});
         },
         [](Admob& a) { return a.rewardedFailedCounter; }},
        {"banner",
         [](Admob& a) {
             a.RequestBannerBottomCenter();
             auto old = a.bannerView;
             a.RequestBannerTopCenter();
             old->OnAdFailedToLoad.raise(old, {adsdk::LoadAdError(3, "No fill.")});
         },
         [](Admob& a) { return a.bannerFailedCounter; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        restart();
        useModel(model(1.0, 1000));
        makeFacade();
        c.replaceAndRaiseOld(*admob);
        // The raised event's work waits for the main thread, so the counter and the log line can
        // be checked only after the next frame.
        frame();
        EXPECT_EQ(c.counter(*admob), 0);
        EXPECT_EQ(count(std::string("Ignored a stale ") + c.format + " load event"), 1);
    }
}

TEST_F(AdsTest, AFailedInterstitialShowAsksForTheNextOne) {
    makeFacade();
    facade->RequestInterstitial();
    frame();
    rt.scriptShowFail(M::admobIntertetitalAdId[0], 0);
    auto shown = admob->interstitial;
    shown->Show();
    frame();
    EXPECT_EQ(count("HandleInterstitialFailedToShow event received with message: {\"Code\":0,\"Message\":\"Internal "
                    "error.\",\"Domain\":\"ads.sdk\",\"Cause\":\"null\"}"),
              1);
    EXPECT_NE(admob->interstitial, shown);
    // The replacement was asked for in the frame of the failure and needs this one to finish
    // loading.
    frame();
    EXPECT_TRUE(facade->IsinterstitailaAvailable());
}

TEST_F(AdsTest, AppOpenAndNativeRequestsCarryTheConsentAnswerAndTheConfiguration) {
    makeFacade(true, 0);
    frame();
    for (const auto& r : requests()) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(r.npa, "1");
        EXPECT_EQ(r.testIds, admob->testDevices);
    }
    // Without this the loop above would also pass if no app open request had been made.
    EXPECT_FALSE(requests("app_open").empty());
}

} // namespace
} // namespace chainrunner::test

namespace chainrunner::test {
namespace {

// The SDK's executor is the world's main-thread queue: an action queued from another thread runs
// in the next frame's update phase, and one queued before the SDK was reset never runs.
TEST_F(AdsTest, TheExecutorQueuesOnTheWorldsMainThreadQueueAndAResetDropsWhatWaits) {
    int ran = 0;
    // The join ends the thread before anything is checked, so the pending counts cannot race with
    // it. The action itself has not run yet: it holds ran by reference and changes it later, on
    // the main thread.
    std::thread([&] { adsdk::MobileAdsEventExecutor::ExecuteInUpdate([&] { ++ran; }); }).join();
    EXPECT_EQ(world.mainThread().pending(), 1u);
    // The same single action seen from the SDK's side: both counts report one queue.
    EXPECT_EQ(rt.executorPending(), 1u);
    world.frame(1.0 / 60);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(world.mainThread().pending(), 0u);

    adsdk::MobileAdsEventExecutor::ExecuteInUpdate([&] { ++ran; });
    rt.reset();
    // The SDK is linked to the world again before the frame, so the action gets a full frame with
    // a working link in which it could have run.
    adsdk::linkToWorld(world);
    world.frame(1.0 / 60);
    EXPECT_EQ(ran, 1) << "queued before the reset";
}

} // namespace
} // namespace chainrunner::test
