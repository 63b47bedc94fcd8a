// CPU cost of receiving N RTSP streams (1, 16, 64 by default) from
// GStreamer's RTSP server (in the ONVIF emulator) through the open OnvifSDK,
// against GStreamer's own RTSP client (gst-receive.py) on the same streams
// in the same run: CPU milliseconds per received megabyte and per frame.
// GStreamer runs twice: counting what reaches its sinks with a probe, and
// once more without the probe for its CPU time alone.
// The open library runs in this process (its CPU time is this process's,
// getrusage), GStreamer's in a child process (its own getrusage). Not a
// test: prints a table.
//
// Usage: bench_rtsp_receive [--streams 1,16,64] [--seconds 5] [--warmup 2]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Emulator.h"
#include "OnvifSDK.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gBytes{0};
std::atomic<uint64_t> gFrames{0};

int32_t KVEX_STDCALL onData(uint32_t, int32_t, uintptr_t, uintptr_t length, void *) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gBytes.fetch_add(length, std::memory_order_relaxed);
        gFrames.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    uint64_t bytes = 0;
    uint64_t frames = 0;
    double cpu = 0;
};

Result receiveOpen(const char *address, int port, int streams, double seconds, double warmup) {
    Result r;
    ONVIF_SDK_Init();
    uintptr_t parameter = 0;
    const int32_t login = ONVIF_SDK_Login(reinterpret_cast<uintptr_t>(address), static_cast<uintptr_t>(port),
                                          reinterpret_cast<uintptr_t>("admin"),
                                          reinterpret_cast<uintptr_t>("admin"), 0, 0, &parameter);
    if (login == 0) {
        std::fprintf(stderr, "bench_rtsp_receive: login failed\n");
        ONVIF_SDK_UnInit();
        return r;
    }
    std::vector<uint32_t> handles;
    for (int i = 0; i < streams; ++i) {
        ONVIF_SDK_PlayRequest request{};
        request.channel = 1;  // the busy test pattern
        request.value8 = 4000;
        request.value12 = 3000;
        request.value160 = 255;
        const uint32_t h = ONVIF_SDK_StartRealPlay(login, &request, &onData, nullptr);
        if (h != 0)
            handles.push_back(h);
    }
    if (static_cast<int>(handles.size()) != streams)
        std::fprintf(stderr, "bench_rtsp_receive: %zu of %d streams opened\n", handles.size(), streams);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    gBytes = 0;
    gFrames = 0;
    const double before = cpuSeconds(RUSAGE_SELF);
    gCounting = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    gCounting = false;
    r.cpu = cpuSeconds(RUSAGE_SELF) - before;
    r.bytes = gBytes.load();
    r.frames = gFrames.load();
    for (uint32_t h : handles)
        ONVIF_SDK_StopRealPlay(h);
    ONVIF_SDK_Logout(login);
    ONVIF_SDK_UnInit();
    return r;
}

Result receiveGStreamer(const std::string &uri, int streams, double seconds, double warmup,
                        bool counted) {
    Result r;
    std::ostringstream command;
    command << "/usr/bin/python3 " << KVEX_GST_RECEIVE_SCRIPT << " " << uri << " " << streams << " "
            << seconds << " " << warmup << (counted ? "" : " uncounted");
    FILE *pipe = popen(command.str().c_str(), "r");
    if (pipe == nullptr)
        return r;
    unsigned long long bytes = 0, frames = 0;
    double cpu = 0;
    if (std::fscanf(pipe, "%llu %llu %lf", &bytes, &frames, &cpu) == 3) {
        r.bytes = bytes;
        r.frames = frames;
        r.cpu = cpu;
    }
    pclose(pipe);
    return r;
}

void row(const char *who, int streams, const Result &r) {
    const double mb = static_cast<double>(r.bytes) / 1e6;
    std::printf("  %-22s %7d %10.1f %9llu %9.3f %12.2f %12.4f\n", who, streams, mb,
                static_cast<unsigned long long>(r.frames), r.cpu * 1e3 / 1e3,
                mb > 0 ? r.cpu * 1e3 / mb : 0.0,
                r.frames > 0 ? r.cpu * 1e3 / static_cast<double>(r.frames) : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<int> counts = {1, 16, 64};
    double seconds = 5, warmup = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--streams") == 0) {
            counts.clear();
            std::istringstream list(argv[i + 1]);
            std::string item;
            while (std::getline(list, item, ','))
                counts.push_back(std::atoi(item.c_str()));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--warmup") == 0) {
            warmup = std::atof(argv[i + 1]);
        }
    }
    const char *address = "127.0.0.90";
    peers::Emulator emulator(
        {std::string("address=") + address + " name=bench port=8080 channels=2 width=1280 height=720"});
    if (!emulator.ready()) {
        std::fprintf(stderr, "bench_rtsp_receive: the emulator did not start\n");
        return 1;
    }
    const std::string uri = std::string("rtsp://") + address + ":8554/ch1/main";
    std::printf("Receiving %s (H.264 1280x720, 25 fps) for %.1f s after %.1f s warm-up\n\n",
                uri.c_str(), seconds, warmup);
    std::printf("  %-22s %7s %10s %9s %9s %12s %12s\n", "client", "streams", "MB", "frames",
                "CPU s", "CPU ms/MB", "CPU ms/frame");
    int status = 0;
    for (int n : counts) {
        const Result open = receiveOpen(address, 8080, n, seconds, warmup);
        const Result gst = receiveGStreamer(uri, n, seconds, warmup, true);
        // The same streams for as long, without the counting probe: the
        // client's own cost, per the counted run's bytes and frames.
        Result bare = receiveGStreamer(uri, n, seconds, warmup, false);
        bare.bytes = gst.bytes;
        bare.frames = gst.frames;
        row("open OnvifSDK", n, open);
        row("GStreamer rtspsrc", n, gst);
        row("  the same, no probe", n, bare);
        if (open.frames == 0 || gst.frames == 0)
            status = 1;
        if (bare.cpu > 0 && open.bytes > 0 && gst.bytes > 0) {
            const double ratio = (open.cpu / static_cast<double>(open.bytes)) /
                                 (bare.cpu / static_cast<double>(gst.bytes));
            std::printf("  %-22s %7d   CPU per MB, ours / GStreamer's without probe: %.2f\n", "",
                        n, ratio);
        }
    }
    return status;
}
