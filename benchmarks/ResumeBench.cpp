// How fast live views come back after their camera reboots, and how long
// Kvex_UnInitSDK takes with every view waiting for its camera.
//
// Runs against the stand-in's virtual network (network mode, configured
// through ONVIF_STANDIN_CONFIG with a file this program writes): 64 cameras
// of 16 channels (1,024 views), 8 of them rebooting for 1 s to 8 s, every
// stream open on a camera that is away blocking for a 500 ms connect
// time-out before it fails.
//
// Resume latency: per view of a rebooting camera, from the camera's
// "connection back" notice (sent as it answers again) to the view's first
// frame after it; then, each from a fresh start, every camera away at once
// for each of the outage lengths (`--outages=1000,3000` by default, in
// milliseconds), every view's latency (median, 90th percentile, worst).
// Shutdown:
// all 64 cameras go away for good, and once every view is waiting for a
// reopen, the time Kvex_UnInitSDK takes.
//
// Blocked devices (scripted stand-in, run last since it leaves the virtual
// network for good): for 8, 16, 32 and 64 devices whose every open blocks
// 2 s and then fails, each with a view whose reopen is under way, three
// measurements, each from a fresh start: the delay from a healthy device's
// break to the start of its reopen, from a stop made inside a stream-data
// callback to the close of its stream, and the time Kvex_UnInitSDK takes.
//
// Prints tables; not a test. `--short` runs a small network (16 cameras x
// 4 channels, 2 rebooting; one outage of 1 s) and 8 devices blocked 300 ms,
// in a few seconds; `--outages=` (empty) leaves the outages out;
// `--resume-only`, `--shutdown-only` and `--blocked-only` run one part.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KvexOnvif.h"
#include "OnvifStandIn.h"
#include "Percentile.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               Clock::now().time_since_epoch())
        .count();
}

struct Shape {
    int cameras;
    int channels;
    int rebooting;
    int timeoutMs;
};

struct Camera {
    std::string address;
    std::atomic<int32_t> login{0};
    std::atomic<int64_t> backAtUs{0};  // time of the latest "connection back"
    std::atomic<int> outages{0};       // "connection back" notices so far
    std::atomic<int> lost{0};          // "connection lost" notices so far
};

struct View {
    Camera *camera = nullptr;
    std::atomic<int> resumedOutages{0};  // outages whose resume was measured
    std::atomic<int64_t> resumeUs{-1};   // latency of the latest one
};

std::vector<Camera> *g_cameras = nullptr;

void KVEX_STDCALL onFrame(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t user) {
    auto *view = reinterpret_cast<View *>(user);
    Camera *camera = view->camera;
    const int outages = camera->outages.load();
    if (outages > view->resumedOutages.load()) {
        view->resumeUs.store(nowUs() - camera->backAtUs.load());
        view->resumedOutages.store(outages);
    }
}

// (login, 1 back / 0 lost, port)
void KVEX_STDCALL onConnection(uintptr_t login, uintptr_t code, uintptr_t, uintptr_t) {
    for (Camera &camera : *g_cameras) {
        if (static_cast<uintptr_t>(static_cast<uint32_t>(camera.login.load())) != login)
            continue;
        if (code == 1) {
            camera.backAtUs.store(nowUs());
            camera.outages.fetch_add(1);
        } else {
            camera.lost.fetch_add(1);
        }
    }
}

void KVEX_STDCALL onStreamException(int32_t, int32_t, uintptr_t) {}

// One camera's reboot: away atMs after power-on for lengthMs; atMs < 0:
// never.
struct Reboot {
    int atMs;
    int lengthMs;
};

// The network: cameras 1..n, camera i rebooting as plan[i] says.
std::string writeConfig(const Shape &shape, const std::vector<Reboot> &plan) {
    std::string text = "network search_ms=0 alarm_period_ms=0 connect_timeout_ms=" +
                       std::to_string(shape.timeoutMs) + "\n";
    for (int i = 0; i < shape.cameras; ++i) {
        text += "camera address=10.9." + std::to_string(i / 250) + "." +
                std::to_string(i % 250 + 1) + " name=cam" + std::to_string(i + 1) +
                " channels=" + std::to_string(shape.channels) + " fps=10 frame_bytes=200";
        const Reboot &r = plan[static_cast<size_t>(i)];
        if (r.atMs >= 0)
            text += " reboot_at_ms=" + std::to_string(r.atMs) + " reboot_ms=" + std::to_string(r.lengthMs);
        text += "\n";
    }
    char path[] = "/tmp/kvex-bench-resume-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE *file = fdopen(fd, "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return path;
}

// The first `rebooting` cameras reboot at staggered times, for lengths that
// fall at different points of any retry period; the others never.
std::vector<Reboot> staggeredPlan(const Shape &shape, int atMs) {
    static const int kOutageMs[] = {1000, 1370, 2130, 2890, 3610, 4470, 5230, 7790};
    std::vector<Reboot> plan(static_cast<size_t>(shape.cameras), Reboot{-1, 0});
    for (int i = 0; i < shape.rebooting && i < shape.cameras; ++i)
        plan[static_cast<size_t>(i)] = Reboot{atMs + 250 * i, kOutageMs[i % 8]};
    return plan;
}

// Every camera away at once, for the same length.
std::vector<Reboot> allAwayPlan(const Shape &shape, int atMs, int lengthMs) {
    return std::vector<Reboot>(static_cast<size_t>(shape.cameras), Reboot{atMs, lengthMs});
}

// Initialises the adapter on the network, logs in to every camera and opens
// every channel. False if a login or a start fails.
bool openAll(std::vector<Camera> &cameras, std::vector<View> &views, const Shape &shape) {
    Kvex_InitSDK(0);
    Kvex_SetMessageCallback(KVEX_MSG_DISCONNECT,
                            reinterpret_cast<KvexMessageCallback>(&onConnection), 0);
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                            reinterpret_cast<KvexMessageCallback>(&onStreamException), 0);
    static const char kUser[] = "admin";
    for (Camera &camera : cameras) {
        LoginOutputRecord record{};
        const int32_t login = Kvex_LoginDevice(reinterpret_cast<uintptr_t>(camera.address.c_str()),
                                               80, reinterpret_cast<uintptr_t>(kUser),
                                               reinterpret_cast<uintptr_t>(kUser), &record, 0);
        if (login == 0)
            return false;
        camera.login.store(login);
    }
    for (size_t v = 0; v < views.size(); ++v) {
        Camera &camera = cameras[v / static_cast<size_t>(shape.channels)];
        views[v].camera = &camera;
        const int32_t channel = static_cast<int32_t>(v % static_cast<size_t>(shape.channels));
        if (Kvex_StartRealPlay(camera.login.load(), channel, 0, 0, &onFrame,
                               reinterpret_cast<uintptr_t>(&views[v]), 0) == 0)
            return false;
    }
    return true;
}

std::vector<Camera> makeCameras(const Shape &shape) {
    std::vector<Camera> cameras(static_cast<size_t>(shape.cameras));
    for (int i = 0; i < shape.cameras; ++i)
        cameras[static_cast<size_t>(i)].address =
            "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    return cameras;
}

// Milliseconds at fraction p of latencies in microseconds.
double percentile(const std::vector<int64_t> &latenciesUs, double p) {
    return benchstats::percentileOf(latenciesUs, p) / 1000.0;
}

// Opens every view on a network whose cameras reboot as plan says, waits
// until each view of the first `watchedCameras` cameras has resumed (or the
// limit passes) and prints a row: latency per view from its camera's
// "connection back" notice, which the stand-in sends as the camera answers
// again (within its 20 ms scheduler tick), to the view's first frame.
int runResume(const Shape &shape, const std::vector<Reboot> &plan, int watchedCameras, const std::string &what,
              int limitS) {
    const std::string config = writeConfig(shape, plan);
    setenv("ONVIF_STANDIN_CONFIG", config.c_str(), 1);
    std::vector<Camera> cameras = makeCameras(shape);
    g_cameras = &cameras;
    std::vector<View> views(static_cast<size_t>(shape.cameras * shape.channels));
    if (!openAll(cameras, views, shape)) {
        std::fprintf(stderr, "bench_resume: could not open the views\n");
        return 1;
    }
    const size_t watched = static_cast<size_t>(watchedCameras * shape.channels);
    const auto deadline = Clock::now() + std::chrono::seconds(limitS);
    size_t resumed = 0;
    while (Clock::now() < deadline) {
        resumed = 0;
        for (size_t v = 0; v < watched; ++v)
            resumed += views[v].resumedOutages.load() > 0 ? 1 : 0;
        if (resumed == watched)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<int64_t> latencies;
    for (size_t v = 0; v < watched; ++v) {
        if (views[v].resumedOutages.load() > 0)
            latencies.push_back(views[v].resumeUs.load());
    }
    Kvex_UnInitSDK();
    g_cameras = nullptr;
    std::remove(config.c_str());
    std::printf("| %d x %d views, %s, %d ms connect time-out | %zu/%zu | %.0f ms | %.0f ms | %.0f ms |\n",
                shape.cameras, shape.channels, what.c_str(), shape.timeoutMs, resumed, watched,
                percentile(latencies, 0.5), percentile(latencies, 0.9),
                latencies.empty() ? 0.0 : percentile(latencies, 1.0));
    std::fflush(stdout);
    return resumed == watched ? 0 : 2;
}

int runShutdown(const Shape &shape) {
    const std::string config = writeConfig(shape, allAwayPlan(shape, 1500, 3600000));
    setenv("ONVIF_STANDIN_CONFIG", config.c_str(), 1);
    std::vector<Camera> cameras = makeCameras(shape);
    g_cameras = &cameras;
    std::vector<View> views(static_cast<size_t>(shape.cameras * shape.channels));
    if (!openAll(cameras, views, shape)) {
        std::fprintf(stderr, "bench_resume: could not open the views\n");
        return 1;
    }
    // Every camera goes away; a moment later every view waits for a reopen
    // and the workers are inside blocked opens.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto allLost = [&] {
        for (const Camera &camera : cameras) {
            if (camera.lost.load() == 0)
                return false;
        }
        return true;
    };
    while (!allLost() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto before = Clock::now();
    Kvex_UnInitSDK();
    const double tookMs =
        std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    g_cameras = nullptr;
    std::remove(config.c_str());
    std::printf("| %d x %d views, all away, %d ms connect time-out | Kvex_UnInitSDK %.0f ms |\n",
                shape.cameras, shape.channels, shape.timeoutMs, tookMs);
    return 0;
}

// ---- blocked devices (scripted mode) ----

constexpr int32_t kFirstBlockedLogin = 0x2001;
constexpr int32_t kHealthyLogin = 0x3001;
constexpr int32_t kCloserLogin = 0x3002;

std::atomic<bool> g_stopFromInside{false};

void KVEX_STDCALL onCloserFrame(int32_t playHandle, int32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (g_stopFromInside.exchange(false))
        Kvex_StopRealPlay(playHandle, 0, 0);
}

void KVEX_STDCALL onAnyFrame(int32_t, int32_t, uintptr_t, uintptr_t, uintptr_t) {}

// The nth call of op whose first argument is `first`: true once it is in the
// journal. Calls before `from` are not looked at.
bool callCameIn(int32_t op, uint64_t first, int32_t from) {
    for (int32_t n = from;; ++n) {
        const int32_t index = OnvifStandIn_FindCall(op, n);
        if (index < 0)
            return false;
        OnvifStandInCall call{};
        OnvifStandIn_GetCall(index, &call);
        if (static_cast<uint32_t>(call.args[0]) == static_cast<uint32_t>(first))
            return true;
    }
}

// Milliseconds until callCameIn holds, polling; -1 past the limit.
double waitForCall(int32_t op, uint64_t first, int32_t from, Clock::time_point since,
                   int limitS) {
    const auto deadline = since + std::chrono::seconds(limitS);
    while (!callCameIn(op, first, from)) {
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void printDelay(double ms, int limitS) {
    if (ms < 0)
        std::printf(" > %d000 ms |", limitS);
    else
        std::printf(" %.1f ms |", ms);
}

enum class Measure { Reopen, Close, UnInit };

// One measurement from a fresh start: every blocked device's view broken
// and its reopen under way (as many at once as the adapter lets), then the
// healthy device's break, the stop from inside, or Kvex_UnInitSDK.
// Milliseconds, -1 past the limit.
double measureBlocked(int devices, int blockMs, int limitS, Measure what) {
    OnvifStandIn_Reset();
    Kvex_InitSDK(0);
    Kvex_SetMessageCallback(KVEX_MSG_STREAM_EXCEPTION,
                            reinterpret_cast<KvexMessageCallback>(&onStreamException), 0);
    for (int i = 0; i < devices; ++i)
        Kvex_StartRealPlay(kFirstBlockedLogin + i, 1, 0, 0, &onAnyFrame, 0, 0);
    Kvex_StartRealPlay(kHealthyLogin, 1, 0, 0, &onAnyFrame, 0, 0);
    Kvex_StartRealPlay(kCloserLogin, 1, 0, 0, &onCloserFrame, 0, 0);
    std::vector<uint32_t> streams;
    for (int n = 0; n < devices + 2; ++n) {
        OnvifStandInCall call{};
        OnvifStandIn_GetCall(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_START_REAL_PLAY, n), &call);
        streams.push_back(static_cast<uint32_t>(call.result));
    }
    for (int i = 0; i < devices; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlockedLogin + i, blockMs);
    for (int i = 0; i < devices; ++i)
        OnvifStandIn_FireStreamDisconnect(streams[static_cast<size_t>(i)], 7, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(300, blockMs / 2)));

    double ms = -1;
    const auto since = Clock::now();
    if (what == Measure::Reopen) {
        const int32_t before = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_START_REAL_PLAY);
        OnvifStandIn_FireStreamDisconnect(streams[static_cast<size_t>(devices)], 7, 0);
        ms = waitForCall(ONVIF_STANDIN_OP_START_REAL_PLAY, static_cast<uint32_t>(kHealthyLogin),
                         before, since, limitS);
    } else if (what == Measure::Close) {
        const int32_t before = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
        g_stopFromInside.store(true);
        OnvifStandIn_FireStreamData(streams[static_cast<size_t>(devices + 1)], 0, 1, 1, 0);
        ms = waitForCall(ONVIF_STANDIN_OP_STOP_REAL_PLAY, streams[static_cast<size_t>(devices + 1)],
                         before, since, limitS);
    }
    const auto unInitAt = Clock::now();
    Kvex_UnInitSDK();
    if (what == Measure::UnInit)
        ms = std::chrono::duration<double, std::milli>(Clock::now() - unInitAt).count();
    for (int i = 0; i < devices; ++i)
        OnvifStandIn_SetLoginAway(kFirstBlockedLogin + i, -1);
    OnvifStandIn_Reset();
    return ms;
}

void runBlocked(int devices, int blockMs, int limitS) {
    const double reopenMs = measureBlocked(devices, blockMs, limitS, Measure::Reopen);
    const double closeMs = measureBlocked(devices, blockMs, limitS, Measure::Close);
    const double unInitMs = measureBlocked(devices, blockMs, limitS, Measure::UnInit);
    std::printf("| %d devices blocked %d ms |", devices, blockMs);
    printDelay(reopenMs, limitS);
    printDelay(closeMs, limitS);
    printDelay(unInitMs, limitS);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    // The stand-in's virtual network feeds each stream from a thread of its
    // own: small stacks keep 1,024 of them within a 32-bit address space.
    pthread_attr_t smallStacks;
    pthread_attr_init(&smallStacks);
    pthread_attr_setstacksize(&smallStacks, 256 * 1024);
    pthread_setattr_default_np(&smallStacks);
    bool small = false, resume = true, shutdown = true, blocked = true;
    int limitS = 60;
    std::vector<int> outagesMs;
    bool outagesGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            small = true;
        else if (std::strcmp(argv[i], "--resume-only") == 0)
            shutdown = blocked = false;
        else if (std::strcmp(argv[i], "--shutdown-only") == 0)
            resume = blocked = false;
        else if (std::strcmp(argv[i], "--blocked-only") == 0)
            resume = shutdown = false;
        else if (std::strncmp(argv[i], "--limit=", 8) == 0)
            limitS = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--outages=", 10) == 0) {
            outagesGiven = true;
            for (const char *at = argv[i] + 10; *at != 0; ++at) {
                if (at == argv[i] + 10 || at[-1] == ',')
                    outagesMs.push_back(std::atoi(at));
            }
        }
        else {
            std::fprintf(stderr,
                         "usage: bench_resume [--short] "
                         "[--resume-only|--shutdown-only|--blocked-only] "
                         "[--limit=SECONDS] [--outages=MS,MS...]\n");
            return 64;
        }
    }
    const Shape shape = small ? Shape{16, 4, 2, 500} : Shape{64, 16, 8, 500};
    int status = 0;
    if (resume) {
        std::printf("| network | views resumed | median | 90th pct | worst |\n|---|---|---|---|---|\n");
        const int kRebootAtMs = 3000;
        const int resumeLimitS = small ? 20 : limitS;
        status |= runResume(shape, staggeredPlan(shape, kRebootAtMs), shape.rebooting,
                            std::to_string(shape.rebooting) + " rebooting (1-8 s)", resumeLimitS);
        if (!outagesGiven)
            outagesMs = small ? std::vector<int>{1000} : std::vector<int>{1000, 3000};
        for (int ms : outagesMs) {
            if (ms > 0)
                status |= runResume(shape, allAwayPlan(shape, kRebootAtMs, ms), shape.cameras,
                                    "all away " + std::to_string(ms) + " ms at once", resumeLimitS);
        }
    }
    if (shutdown) {
        std::printf("\n| network | shutdown with every view waiting |\n|---|---|\n");
        status |= runShutdown(shape);
    }
    if (blocked) {
        // Last: the stand-in leaves the virtual network for good.
        std::printf("\n| blocked devices | healthy reopen starts after | deferred close after | "
                    "Kvex_UnInitSDK |\n|---|---|---|---|\n");
        static const int kDevices[] = {8, 16, 32, 64};
        for (int devices : kDevices) {
            runBlocked(devices, small ? 300 : 2000, small ? 5 : limitS);
            if (small)
                break;
        }
    }
    return status;
}
