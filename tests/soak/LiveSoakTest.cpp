// Soak of live views under churn, in rounds. In each round application
// threads start and stop views, log cameras out and in and replace the
// message callbacks, stream-data callbacks start views now and then, and
// stream-exception callbacks log a camera out and in again (also while the
// library's reopens of cameras that went away are under way), while
// stand-in threads deliver, break streams (the reopen reason and others),
// hand stopped stream handles out again and reboot cameras. At the end of
// a round every camera is back, and:
//  - no delivery reached a view after its Kvex_StopRealPlay had returned,
//    none reached a view of another login, and none ran after
//    Kvex_UnInitSDK had returned;
//  - every view still open on a logged-in camera receives data again;
//  - every stream the library opened, broken ones included, was closed
//    exactly once, and none was opened on a login after its logout;
//  - nothing ran past the watchdog's limit (a hang dumps every thread).
// KVEX_SOAK_SECONDS sets the length of the whole soak (default 25 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KvexOnvif.h"
#include "OnvifStandIn.h"
#include "OnvifStandInStreams.h"
#include "StreamLedger.h"
#include "Watchdog.h"
#include "OnvifValues.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCameras = 4;
constexpr int kApplicationThreads = 3;
constexpr int kMaxViewsPerThread = 6;
constexpr int32_t kConnectTimeoutMs = 20;  // an away camera's open blocks this long
constexpr auto kRound = std::chrono::seconds(5);
// A view not back this long after its camera answers again counts as left
// dead: twice the worst resume time the library promises, for the load of
// the sanitizers (the resume times themselves are the benchmark's matter).
constexpr auto kResumeLimit = std::chrono::seconds(4);
// Every stream is closed this long after the last view was stopped.
constexpr auto kSettleLimit = std::chrono::seconds(3);

std::chrono::seconds soakLength() {
    const char *text = std::getenv("KVEX_SOAK_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 25);
}

// Delivery data: the stream handle above 16 bits, then a mark bit and a
// 15-bit round-end epoch, or a plain sequence number.
constexpr uintptr_t kMarkBit = 0x8000;
uintptr_t dataFor(uint32_t stream, uintptr_t low) {
    return (static_cast<uintptr_t>(stream) << 16) | (low & 0xFFFF);
}
uint32_t streamOf(uintptr_t data) { return static_cast<uint32_t>(data >> 16); }

// What the test saw go wrong, first example of each kind kept.
struct Faults {
    std::mutex mutex;  // guards text
    std::map<std::string, std::string> text;
    std::atomic<int> count{0};
    void add(const std::string &kind, const std::string &example) {
        count.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        text.emplace(kind, example);
    }
};
Faults faults;
std::atomic<bool> afterUninit{false};

// Moves made from inside callbacks (the round under way; off outside the
// churn of a round): a stream-data callback starts a view on its camera
// every kStartInsideEvery-th delivery, a stream-exception callback logs its
// camera out and in every kLogoutInsideEvery-th exception.
class Soak;
std::atomic<Soak *> insideMoves{nullptr};
std::atomic<uint32_t> insideDeliveries{0}, insideExceptions{0};
std::atomic<int> startsInside{0}, logoutsInside{0};  // moves made from inside
constexpr uint32_t kStartInsideEvery = 997;
constexpr uint32_t kLogoutInsideEvery = 5;
void startFromInside(Soak *soak, int32_t login);
void logoutFromInside(Soak *soak, uint32_t which);

struct View {
    int32_t login = 0;
    std::atomic<int32_t> playHandle{0};
    std::atomic<bool> stopped{false};
    std::atomic<uint32_t> markSeen{0};  // epoch of the last marked delivery
};

void KVEX_STDCALL onData(int32_t playHandle, int32_t, uintptr_t data, uintptr_t, uintptr_t user) {
    auto *view = reinterpret_cast<View *>(user);
    if (afterUninit.load())
        faults.add("delivery after Kvex_UnInitSDK returned", std::to_string(playHandle));
    if (view->stopped.load())
        faults.add("delivery after Kvex_StopRealPlay returned", std::to_string(playHandle));
    if (playHandle != view->playHandle.load() && view->playHandle.load() != 0)
        faults.add("delivery with another view's play handle", std::to_string(playHandle));
    // The stream's owner now: a handle handed out again belongs to its new
    // view, and a view that still takes its data holds a stale handle.
    const uint32_t stream = streamOf(data);
    const int32_t owner = OnvifStandIn_LoginOfStream(stream);
    if (owner != view->login)
        faults.add("delivery of another login's stream",
                   "view " + std::to_string(playHandle) + " on login " +
                       std::to_string(view->login) + " got stream " + std::to_string(stream) +
                       " of login " + std::to_string(owner));
    if (data & kMarkBit)
        view->markSeen.store(static_cast<uint32_t>(data & 0x7FFF));
    if (Soak *soak = insideMoves.load();
        soak != nullptr && insideDeliveries.fetch_add(1) % kStartInsideEvery == 0)
        startFromInside(soak, view->login);
}

// Message callbacks (types 10 and 3), registered again and again by the
// application threads with user data 1 or 2.
std::atomic<int> exceptions{0}, notices{0};
void KVEX_STDCALL onException(int32_t, int32_t reason, uintptr_t) {
    if (afterUninit.load())
        faults.add("stream exception after Kvex_UnInitSDK returned", std::to_string(reason));
    if (reason == ONVIF_SDK_REASON_REOPEN)
        faults.add("reason 7 reported", "");
    exceptions.fetch_add(1);
    const uint32_t n = insideExceptions.fetch_add(1);
    if (Soak *soak = insideMoves.load(); soak != nullptr && n % kLogoutInsideEvery == 0)
        logoutFromInside(soak, n / kLogoutInsideEvery);
}
void KVEX_STDCALL onNotice(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    if (afterUninit.load())
        faults.add("connection notice after Kvex_UnInitSDK returned", "");
    notices.fetch_add(1);
}

class Soak {
public:
    explicit Soak(uint32_t seed) : seed_(seed) {}

    void runRound(Clock::time_point end);
    // From inside a stream-data callback: a view on the camera of `login`,
    // if that is still its login and no application thread holds it.
    void startInside(int32_t login);
    // From inside a stream-exception callback: camera `which` (modulo their
    // number) logged out and in again, unless an application thread holds it.
    void logoutInside(uint32_t which);

    int64_t deliveries = 0, reboots = 0, starts = 0, breaks = 0;

private:
    struct Camera {
        std::mutex mutex;  // held by starts and by logout/login of this camera
        std::atomic<int32_t> login{0};
    };

    int32_t login(Camera &camera);
    void application(int index, Clock::time_point end);
    void deliverer(Clock::time_point end);
    void breaker(Clock::time_point end);
    void rebooter(Clock::time_point end);
    void rebootOnce(Camera &camera, milliseconds away);
    void checkResumed();
    void checkJournal();

    uint32_t seed_;
    std::array<Camera, kCameras> cameras_;
    std::mutex viewsMutex_;  // guards views_
    std::deque<std::unique_ptr<View>> views_;
    kvextest::StreamLedger ledger_;
    std::atomic<int64_t> delivered_{0}, reboots_{0}, starts_{0}, breaks_{0};
    std::atomic<uint32_t> epoch_{0};
};

void startFromInside(Soak *soak, int32_t login) { soak->startInside(login); }
void logoutFromInside(Soak *soak, uint32_t which) { soak->logoutInside(which); }

// Never waits: the thread holding a camera or the view list may itself be
// waiting for this callback to return.
void Soak::startInside(int32_t login) {
    for (Camera &camera : cameras_) {
        if (camera.login.load() != login)
            continue;
        std::unique_lock<std::mutex> lock(camera.mutex, std::try_to_lock);
        if (!lock.owns_lock() || camera.login.load() != login)
            return;
        std::unique_lock<std::mutex> views(viewsMutex_, std::try_to_lock);
        if (!views.owns_lock())
            return;
        auto view = std::make_unique<View>();
        view->login = login;
        View *raw = view.get();
        views_.push_back(std::move(view));
        views.unlock();
        const int32_t handle =
            Kvex_StartRealPlay(login, 15, 0, 0, &onData, reinterpret_cast<uintptr_t>(raw), 0);
        raw->playHandle.store(handle);
        if (handle != 0) {
            starts_.fetch_add(1);
            startsInside.fetch_add(1);
        }
        return;
    }
}

void Soak::logoutInside(uint32_t which) {
    Camera &camera = cameras_[which % kCameras];
    std::unique_lock<std::mutex> lock(camera.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const int32_t old = camera.login.load();
    Kvex_Logout(old);
    ledger_.loggedOut(old);
    login(camera);
    logoutsInside.fetch_add(1);
}

int32_t Soak::login(Camera &camera) {
    LoginOutputRecord record{};
    const int32_t handle = Kvex_LoginDevice(0, 0, 0, 0, &record, 0);
    camera.login.store(handle);
    return handle;
}

void Soak::application(int index, Clock::time_point end) {
    std::mt19937 random(seed_ * 31 + static_cast<uint32_t>(index));
    std::vector<View *> mine;
    while (Clock::now() < end) {
        const uint32_t move = random() % 100;
        Camera &camera = cameras_[random() % kCameras];
        if (move < 40 && mine.size() < kMaxViewsPerThread) {
            std::lock_guard<std::mutex> lock(camera.mutex);
            auto view = std::make_unique<View>();
            view->login = camera.login.load();
            View *raw = view.get();
            {
                std::lock_guard<std::mutex> views(viewsMutex_);
                views_.push_back(std::move(view));
            }
            const int32_t handle = Kvex_StartRealPlay(raw->login, static_cast<int32_t>(random() % 16),
                                                      0, 0, &onData,
                                                      reinterpret_cast<uintptr_t>(raw), 0);
            raw->playHandle.store(handle);
            if (handle != 0) {
                mine.push_back(raw);
                starts_.fetch_add(1);
            }
        } else if (move < 75 && !mine.empty()) {
            const size_t which = random() % mine.size();
            Kvex_StopRealPlay(mine[which]->playHandle.load(), 0, 0);
            mine[which]->stopped.store(true);
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(which));
        } else if (move < 80) {
            // Log the camera out and in again: its views stay open on the old
            // login (nothing is reopened on it any more).
            std::lock_guard<std::mutex> lock(camera.mutex);
            const int32_t old = camera.login.load();
            Kvex_Logout(old);
            ledger_.loggedOut(old);
            login(camera);
        } else if (move < 90) {
            Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                                    reinterpret_cast<KvexMessageCallback>(&onException),
                                    random() % 2 + 1);
        } else {
            Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT,
                                    random() % 3 == 0 ? nullptr
                                                      : reinterpret_cast<KvexMessageCallback>(&onNotice),
                                    random() % 2 + 1);
        }
        std::this_thread::sleep_for(milliseconds(random() % 3));
    }
}

// Delivers on every open stream in bursts, a few of them on as the stream
// is stopped (data in flight).
void Soak::deliverer(Clock::time_point end) {
    std::mt19937 random(seed_ * 7);
    uintptr_t sequence = 0;
    while (Clock::now() < end) {
        std::array<uint32_t, 128> open{};
        const int32_t n = std::min<int32_t>(OnvifStandIn_OpenStreams(open.data(), 128), 128);
        std::vector<int32_t> jobs;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t stream = open[static_cast<size_t>(i)];
            const uint32_t flags = random() % 4 == 0 ? ONVIF_STANDIN_EVEN_IF_CLOSED : 0u;
            jobs.push_back(OnvifStandIn_BeginStreamData(
                stream, dataFor(stream, sequence++ & 0x7FFF), 0, 8, flags));
        }
        for (int32_t job : jobs)
            delivered_ += OnvifStandIn_WaitJob(job);
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// Breaks single streams: mostly the reopen reason, else another one.
void Soak::breaker(Clock::time_point end) {
    std::mt19937 random(seed_ * 13);
    static const int32_t kReasons[] = {ONVIF_SDK_REASON_REOPEN, ONVIF_SDK_REASON_REOPEN, ONVIF_SDK_REASON_REOPEN, 1, 3, 6, 8, 10};
    while (Clock::now() < end) {
        std::array<uint32_t, 128> open{};
        const int32_t n = std::min<int32_t>(OnvifStandIn_OpenStreams(open.data(), 128), 128);
        if (n > 0) {
            const uint32_t stream = open[random() % static_cast<uint32_t>(n)];
            const int32_t reason = kReasons[random() % 8];
            OnvifStandIn_FireStreamDisconnect(stream, reason, 0);
            if (random() % 4 == 0)
                OnvifStandIn_FireStreamDisconnect(stream, reason, 0);  // the notice twice
            breaks_.fetch_add(1);
        }
        // Now and then the next stream opened (a start or a reopen) breaks
        // before its open has returned.
        if (random() % 8 == 0)
            OnvifStandIn_BreakNextOpen(ONVIF_SDK_REASON_REOPEN);
        // Stopped stream handles are handed out again for a while now and then.
        OnvifStandIn_ReuseStreamHandles(random() % 3 == 0 ? 1 : 0);
        std::this_thread::sleep_for(milliseconds(random() % 20));
    }
    OnvifStandIn_ReuseStreamHandles(0);
}

// Reboots cameras: a connection notice, away (opens block, then fail),
// every stream broken with the reopen reason; back after 50 to 800 ms with
// another notice.
void Soak::rebooter(Clock::time_point end) {
    std::mt19937 random(seed_ * 17);
    while (Clock::now() < end) {
        rebootOnce(cameras_[random() % kCameras], milliseconds(50 + random() % 750));
        std::this_thread::sleep_for(milliseconds(random() % 300));
    }
}

void Soak::rebootOnce(Camera &camera, milliseconds away) {
    const int32_t login = camera.login.load();
    OnvifStandIn_SetLoginAway(login, kConnectTimeoutMs);
    OnvifStandIn_FireConnection(static_cast<uint32_t>(login), 0, 80, 0);  // lost
    OnvifStandIn_BreakStreamsOf(login, ONVIF_SDK_REASON_REOPEN);
    std::this_thread::sleep_for(away);
    OnvifStandIn_SetLoginAway(login, -1);
    OnvifStandIn_FireConnection(static_cast<uint32_t>(login), 1, 80, 0);  // back
    reboots_.fetch_add(1);
}

// Every view open on a camera's current login gets a marked delivery again
// within kResumeLimit of the last camera coming back.
void Soak::checkResumed() {
    std::vector<View *> expected;
    {
        std::lock_guard<std::mutex> views(viewsMutex_);
        for (const auto &view : views_) {
            if (view->playHandle.load() == 0 || view->stopped.load())
                continue;
            for (Camera &camera : cameras_) {
                if (camera.login.load() == view->login)
                    expected.push_back(view.get());
            }
        }
    }
    const uint32_t epoch = epoch_.fetch_add(1) % 0x7FFF + 1;
    const auto deadline = Clock::now() + kResumeLimit;
    std::vector<View *> waiting = expected;
    while (!waiting.empty() && Clock::now() < deadline) {
        std::array<uint32_t, 256> open{};
        const int32_t n = std::min<int32_t>(OnvifStandIn_OpenStreams(open.data(), 256), 256);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t stream = open[static_cast<size_t>(i)];
            OnvifStandIn_FireStreamData(stream, 0, dataFor(stream, kMarkBit | epoch), 0, 0);
        }
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [epoch](View *v) { return v->markSeen.load() == epoch; }),
                      waiting.end());
        std::this_thread::sleep_for(milliseconds(20));
    }
    for (View *view : waiting)
        faults.add("view left dead after its camera was back",
                   "play handle " + std::to_string(view->playHandle.load()) + " on login " +
                       std::to_string(view->login));
}

// The journal of the round: every stream, broken ones included, closed
// exactly once by the time the library was shut down (every view had been
// stopped), and nothing opened on a login after its Kvex_Logout had returned
// (the application opens views on current logins only).
void Soak::checkJournal() {
    for (const kvextest::LedgerProblem &problem : ledger_.check(true))
        faults.add(problem.what, std::to_string(problem.first) + ", " +
                                     std::to_string(problem.second));
}

void Soak::runRound(Clock::time_point end) {
    OnvifStandIn_Reset();
    ledger_.begin();
    afterUninit.store(false);
    Kvex_InitSDK(0);
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                            reinterpret_cast<KvexMessageCallback>(&onException), 1);
    Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT, reinterpret_cast<KvexMessageCallback>(&onNotice), 1);
    for (Camera &camera : cameras_)
        login(camera);

    insideMoves.store(this);
    std::vector<std::thread> threads;
    for (int t = 0; t < kApplicationThreads; ++t)
        threads.emplace_back([this, t, end] { application(t, end); });
    threads.emplace_back([this, end] { deliverer(end); });
    threads.emplace_back([this, end] { breaker(end); });
    threads.emplace_back([this, end] { rebooter(end); });
    for (std::thread &thread : threads)
        thread.join();
    // From here on no camera changes its login and no view comes in.
    // A move from inside holds its camera throughout: once each camera has
    // been taken (one at a time), none is under way.
    insideMoves.store(nullptr);
    for (Camera &camera : cameras_)
        std::lock_guard<std::mutex> held(camera.mutex);

    // One last reboot with nothing else going on, so that no other break
    // wakes the library's retries: every camera is back after it.
    rebootOnce(cameras_[0], milliseconds(300));
    checkResumed();

    // Data in flight while every view is stopped and the library shut down.
    std::vector<int32_t> inFlight;
    for (uint32_t stream = 0x5001; stream < 0x5001 + 64; ++stream)
        inFlight.push_back(
            OnvifStandIn_BeginStreamData(stream, dataFor(stream, 0), 0, 50, ONVIF_STANDIN_EVEN_IF_CLOSED));
    {
        std::lock_guard<std::mutex> views(viewsMutex_);
        for (const auto &view : views_) {
            if (view->playHandle.load() != 0 && !view->stopped.load()) {
                Kvex_StopRealPlay(view->playHandle.load(), 0, 0);
                view->stopped.store(true);
            }
        }
    }
    // Broken streams are closed at their device's next retry, stops from
    // inside callbacks a moment later: every stream is closed before long.
    const auto settled = Clock::now() + kSettleLimit;
    while (!ledger_.openNow(true).empty() && Clock::now() < settled)
        std::this_thread::sleep_for(milliseconds(10));
    Kvex_UnInitSDK();
    afterUninit.store(true);
    ledger_.uninitialised(true);
    for (int32_t job : inFlight)
        OnvifStandIn_WaitJob(job);
    checkJournal();

    deliveries += delivered_.exchange(0);
    reboots += reboots_.exchange(0);
    starts += starts_.exchange(0);
    breaks += breaks_.exchange(0);
    std::lock_guard<std::mutex> views(viewsMutex_);
    views_.clear();
}

TEST(LiveSoakTest, ViewsSurviveChurnBreaksReusedHandlesAndReboots) {
    const auto length = soakLength();
    // Well past the soak's own length: only a hang gets here.
    kvextest::Watchdog watchdog(length * 3 + std::chrono::seconds(120));
    Kvex_UnInitSDK();
    const auto soakEnd = Clock::now() + length;
    Soak soak(12345);
    int rounds = 0;
    while (Clock::now() < soakEnd || rounds == 0) {
        soak.runRound(std::min(soakEnd, Clock::now() + kRound));
        ++rounds;
    }
    OnvifStandIn_Reset();
    std::printf("soak: %d rounds, %lld starts, %lld deliveries, %lld breaks, %lld reboots, "
                "%d exceptions, %d notices, %d starts and %d logouts from inside callbacks\n",
                rounds, static_cast<long long>(soak.starts),
                static_cast<long long>(soak.deliveries), static_cast<long long>(soak.breaks),
                static_cast<long long>(soak.reboots), exceptions.load(), notices.load(),
                startsInside.load(), logoutsInside.load());

    // The soak did its work.
    EXPECT_GT(soak.starts, 0);
    EXPECT_GT(soak.deliveries, 0);
    EXPECT_GT(soak.breaks, 0);
    EXPECT_GT(soak.reboots, 0);
    EXPECT_GT(startsInside.load(), 0);
    EXPECT_GT(logoutsInside.load(), 0);
    std::lock_guard<std::mutex> lock(faults.mutex);
    for (const auto &entry : faults.text)
        ADD_FAILURE() << entry.first << " (first: " << entry.second << ")";
    EXPECT_EQ(faults.count.load(), 0);
}

}  // namespace
