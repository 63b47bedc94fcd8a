// What receiving N live views costs, on loopback, in one run: N = 1, 16,
// 64, 256 and 1,024 views of one 1280x720 H.264 clip at 25 fps (FFmpeg
// encodes it once, about 1.4 Mbit/s) from the project's replay server
// (bench_replay_server: one epoll thread, RTP packetised once), received
//   - through the open OnvifSDK's exports in this process (login and
//     GetStreamUri against the tests' small ONVIF device, then RTSP), and
//   - by the bare floor: one epoll thread in a child process that reads
//     every stream's bytes with recv() and throws them away,
// side by side over the same window; then, each on its own and from a
// server of its own, by the peers (PeerReceive.h):
//   - GStreamer's rtspsrc ! rtph264depay ! h264parse, every view in one
//     Python process (gst-receive.py; default at 1, 64 and 256 views), and
//   - FFmpeg, one process per view, -c copy -f null (FfmpegReceive.cpp;
//     default at 1, 64 and 256 views).
// A peer that is not installed prints its row as skipped.
// Columns: cores (CPU seconds per second), CPU ms per MB (the open library
// and GStreamer: the payload they delivered; the floor and FFmpeg: the
// bytes on the wire), RSS and threads at the end of the window (FFmpeg:
// sums over its processes), and frames delivered against those the server
// sent after the server paused and the streams drained (the open library
// and FFmpeg). Not a test: prints a table. The default run takes about
// three minutes pinned to 11 cores.
//
// Usage: bench_rtsp_receive [--views 1,16,64,256,1024] [--seconds 10]
//                           [--warmup 3] [--windows 5] [--gst 1,64,256]
//                           [--ffmpeg 1,64,256] [--clip FILE] [--loops N] [--pin CPU]
//        (an empty list, --gst "", leaves that peer out)
//        bench_rtsp_receive --cameras 256 [--views-per-camera 16]
//                           [--through adapter|sdk] [--servers K]
//                           [--event-ms 20000] [--trace FILE] [--outages 1000,3000]
//                           [--seconds S] [--warmup S] [--windows N] [--pin CPU]
//          the recorder run (RecorderRun.h): --cameras cameras of the device
//          farm with their watch and events live, --views-per-camera
//          channels of each, received in a process of their own through
//          the adapter (default) or the open OnvifSDK, beside the floor;
//          a row a window; --trace gives that process ONVIF_TRACE=FILE;
//          --outages: after the windows, the receiver's servers away for
//          each length, every view's resume through the adapter's reopen
//        bench_rtsp_receive --floor PORT[,PORT...] VIEWS   (the floor's child process)
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeDevice.h"
#include "FileLimit.h"
#include "Floor.h"
#include "OnvifSDK.h"
#include "PeerReceive.h"
#include "ReceiveProcesses.h"
#include "RecorderRun.h"
#include "support/Settings.h"

namespace {

using receivebench::addStatusOf;
using receivebench::Child;
using receivebench::cpuOf;
using receivebench::FloorRun;
using receivebench::pinTo;
using receivebench::Row;
using receivebench::startServer;

std::atomic<uint64_t> gBytes{0};
std::atomic<uint64_t> gFrames{0};

int32_t KVEX_STDCALL onData(uint32_t, int32_t, uintptr_t, uintptr_t length, void *) {
    gBytes.fetch_add(length, std::memory_order_relaxed);
    gFrames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void print(const char *who, int views, const Row &r) {
    if (!r.absent.empty()) {
        std::printf("  %-20s %6d %s\n", who, views, r.absent.c_str());
        std::fflush(stdout);
        return;
    }
    std::printf("  %-20s %6d %7.2f %9.2f", who, views, r.cpu / r.seconds, r.mb > 0 ? r.cpu * 1e3 / r.mb : 0.0);
    if (r.threads > 0)
        std::printf(" %8.1f %8d", r.rssMb, r.threads);
    else
        std::printf(" %8s %8s", "-", "-");  // a client whose process the bench does not see
    if (r.served > 0 && r.deliveredKnown)
        std::printf(" %10llu %10llu %7llu", r.delivered, r.served, r.skipped);
    else if (r.served > 0)
        std::printf(" %10s %10llu %7llu", "-", r.served, r.skipped);
    std::printf("\n");
    if (r.pssMb > 0)
        std::printf("  %-20s %6d its processes' Pss summed (shared pages counted once): %.1f MB\n", "", views,
                    r.pssMb);
    std::fflush(stdout);
}

// --pin CPU: the side-by-side pair on four fixed CPUs from CPU on (the open
// library's server, this process, the floor's server, the floor), so that
// runs place the work alike. -1: wherever the scheduler puts it.
int gPinFrom = -1;

int pinned(int offset) { return gPinFrom < 0 ? -1 : gPinFrom + offset; }

struct Pair {
    Row open, floor;
    std::vector<double> windowRatios;  // the CPU-per-MB ratio in each window
};

// CPU per MB of the open library against the floor's.
double ratioOf(const Pair &p) {
    if (p.floor.cpu <= 0 || p.open.mb <= 0 || p.floor.mb <= 0)
        return 0;
    return (p.open.cpu / p.open.mb) / (p.floor.cpu / p.floor.mb);
}

// The open library and the floor receive side by side, each from a server of
// its own, and are measured over the same window: what the machine does
// meanwhile (other load, frequency changes) weighs on both alike. The
// measurement is cut into windows: the ratio of each shows how much of what
// is left is noise.
Pair receiveSideBySide(const char *self, const std::string &clip, int views, double seconds, double warmup,
                       int windows) {
    Pair p;
    Row &r = p.open;
    Child server;
    const int port = startServer(server, clip);
    pinTo(server.pid(), pinned(0));
    FloorRun floor;
    if (port == 0 || !floor.start(self, clip, views, 1, pinned(2)))
        return p;
    // The stream loop's thread is started by the first view and takes the
    // starting thread's CPUs.
    cpu_set_t everywhere;
    sched_getaffinity(0, sizeof everywhere, &everywhere);
    pinTo(0, pinned(1));
    FakeDevice device;
    device.setStreamUri("rtsp://127.0.0.1:" + std::to_string(port) + "/clip");
    ONVIF_SDK_Init();
    static const char host[] = "127.0.0.1";
    const int32_t login = ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(host), device.port(),
                                          reinterpret_cast<uintptr_t>("admin"), reinterpret_cast<uintptr_t>("secret"),
                                          0, 0, nullptr);
    std::vector<uint32_t> handles;
    gBytes = 0;
    gFrames = 0;
    for (int i = 0; login != 0 && i < views; ++i) {
        ONVIF_SDK_PlayRequest request{};
        const uint32_t h = ONVIF_SDK_StartRealPlay(login, &request, &onData, nullptr);
        if (h != 0)
            handles.push_back(h);
    }
    r.opened = static_cast<int>(handles.size());
    if (r.opened != views)
        std::fprintf(stderr, "bench_rtsp_receive: %d of %d views opened\n", r.opened, views);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    // Counters at each window's edge; the row is the whole of the windows.
    struct Sample {
        double cpu, user, serverCpu, floorCpu, floorUser, floorServerCpu;
        uint64_t bytes;
        unsigned long long floorBytes;
        std::chrono::steady_clock::time_point at;
    };
    auto sample = [&] {
        Sample x{};
        x.bytes = gBytes.load();
        x.floorBytes = floor.mark();
        x.cpu = cpuOf(getpid(), &x.user);
        x.serverCpu = cpuOf(server.pid());
        x.floorCpu = cpuOf(floor.floor.pid(), &x.floorUser);
        x.floorServerCpu = floor.servers.cpu();
        x.at = std::chrono::steady_clock::now();
        return x;
    };
    std::vector<Sample> samples{sample()};
    for (int w = 0; w < windows; ++w) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / windows));
        samples.push_back(sample());
    }
    auto between = [&p](const Sample &from, const Sample &to) {
        Pair q = p;
        q.open.cpu = to.cpu - from.cpu;
        q.open.userCpu = to.user - from.user;
        q.open.serverCpu = to.serverCpu - from.serverCpu;
        q.open.mb = static_cast<double>(to.bytes - from.bytes) / 1e6;
        q.floor.cpu = to.floorCpu - from.floorCpu;
        q.floor.userCpu = to.floorUser - from.floorUser;
        q.floor.serverCpu = to.floorServerCpu - from.floorServerCpu;
        q.floor.mb = static_cast<double>(to.floorBytes - from.floorBytes) / 1e6;
        q.open.seconds = q.floor.seconds = std::chrono::duration<double>(to.at - from.at).count();
        return q;
    };
    p = between(samples.front(), samples.back());
    for (size_t w = 1; w < samples.size(); ++w) {
        const double ratio = ratioOf(between(samples[w - 1], samples[w]));
        if (ratio > 0)  // a window too short for a clock tick of the floor's tells nothing
            p.windowRatios.push_back(ratio);
    }
    addStatusOf(getpid(), &r.rssMb, &r.threads);
    addStatusOf(floor.floor.pid(), &p.floor.rssMb, &p.floor.threads);
    // Every frame the server sent, delivered? The server stops, the views drain.
    server.say("pause");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const receivebench::Served s = receivebench::countOf(server);
    r.served = s.served;
    r.skipped = s.skipped;
    r.delivered = gFrames.load();
    r.deliveredKnown = true;
    for (uint32_t h : handles)
        ONVIF_SDK_StopRealPlay(h);
    ONVIF_SDK_Logout(login);
    ONVIF_SDK_UnInit();
    sched_setaffinity(0, sizeof everywhere, &everywhere);
    return p;
}

std::vector<int> listOf(const char *text) {
    std::vector<int> out;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty())
            out.push_back(std::atoi(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return receivebench::floorMain(listOf(argv[2]), std::atoi(argv[3]));
    benchlimits::raiseFileLimit();
    signal(SIGPIPE, SIG_IGN);
    // The test device's server keeps a finished thread per connection (one
    // per GetStreamUri) until it ends: small stacks keep 1,024 of them
    // within a 32-bit address space.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_setattr_default_np(&small);
    std::vector<int> views = {1, 16, 64, 256, 1024}, gst = {1, 64, 256}, ffmpeg = {1, 64, 256};
    double seconds = 10, warmup = 3;
    int windows = 5;
    std::string clip = KVEX_BENCH_CLIP;
    receivebench::RecorderOptions recorder;
    recorder.cameras = 0;
    recorder.self = argv[0];
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--views") == 0 || std::strcmp(argv[i], "--streams") == 0)
            views = listOf(argv[i + 1]);
        else if (std::strcmp(argv[i], "--gst") == 0)
            gst = listOf(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ffmpeg") == 0)
            ffmpeg = listOf(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pin") == 0)
            gPinFrom = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--windows") == 0)
            windows = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--warmup") == 0)
            warmup = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--clip") == 0)
            clip = argv[i + 1];
        else if (std::strcmp(argv[i], "--loops") == 0)
            onvifopen::settings().streamLoops = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cameras") == 0)
            recorder.cameras = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--views-per-camera") == 0)
            recorder.viewsPerCamera = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--through") == 0)
            recorder.adapter = std::strcmp(argv[i + 1], "sdk") != 0;
        else if (std::strcmp(argv[i], "--servers") == 0)
            recorder.servers = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--event-ms") == 0)
            recorder.eventMs = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--trace") == 0)
            recorder.trace = argv[i + 1];
        else if (std::strcmp(argv[i], "--outages") == 0)
            recorder.outagesMs = listOf(argv[i + 1]);
    }
    struct stat info{};
    if (stat(clip.c_str(), &info) != 0) {
        const std::string encode = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 20 "
                                   "-c:v libx264 -preset veryfast -tune zerolatency -g 50 -b:v 1400k -maxrate 1400k "
                                   "-bufsize 1400k -pix_fmt yuv420p -f h264 '" + clip + "'";
        if (std::system(encode.c_str()) != 0) {
            std::fprintf(stderr, "bench_rtsp_receive: FFmpeg could not encode the clip\n");
            return 1;
        }
    }
    if (recorder.cameras > 0) {
        recorder.clip = clip;
        recorder.seconds = seconds;
        recorder.warmup = warmup;
        recorder.windows = windows;
        recorder.pinFrom = gPinFrom;
        return receivebench::runRecorder(recorder);
    }
    std::printf("Receiving views of %s (H.264 1280x720, 25 fps) for %.1f s after %.1f s warm-up; %u cores\n\n",
                clip.c_str(), seconds, warmup, std::thread::hardware_concurrency());
    std::printf("  %-20s %6s %7s %9s %8s %8s %10s %10s %7s\n", "client", "views", "cores", "CPU ms/MB", "RSS MB",
                "threads", "delivered", "served", "skipped");
    int status = 0;
    for (int n : views) {
        const Pair pair = receiveSideBySide(argv[0], clip, n, seconds, warmup, windows);
        const Row &open = pair.open, &floor = pair.floor;
        print("open OnvifSDK", n, open);
        print("bare recv() floor", n, floor);
        if (ratioOf(pair) > 0) {
            std::vector<double> sorted = pair.windowRatios;
            std::sort(sorted.begin(), sorted.end());
            std::printf("  %-20s %6d CPU per MB against the floor: %.2fx", "", n, ratioOf(pair));
            if (!sorted.empty())
                std::printf(" (windows: median %.2fx, %.2f-%.2fx)", sorted[sorted.size() / 2], sorted.front(),
                            sorted.back());
            std::printf("\n");
            std::printf("  %-20s %6d cores in user space: %.3f against %.3f; the servers': %.2f and %.2f\n", "", n,
                        open.userCpu / open.seconds, floor.userCpu / floor.seconds, open.serverCpu / open.seconds,
                        floor.serverCpu / floor.seconds);
        }
        if (open.opened != n || open.delivered == 0)
            status = 1;
        for (int g : gst)
            if (g == n)
                print("GStreamer rtspsrc", n, receivebench::receiveGStreamer(clip, n, seconds, warmup));
        for (int f : ffmpeg)
            if (f == n)
                print("FFmpeg -c copy", n, receivebench::receiveFfmpeg(clip, n, seconds, warmup));
    }
    return status;
}
