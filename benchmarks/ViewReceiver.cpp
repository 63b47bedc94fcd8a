// The measured process of bench_rtsp_receive's recorder run: it holds the
// client library alone (the adapter with the open OnvifSDK beneath, or the
// open OnvifSDK by itself), so that its threads, RSS and CPU are the
// library's and this main thread's only. Its parent, the bench, talks to
// it through stdin and stdout:
//   in:  "DEVICE HOST PORT" a camera, then "GO"
//   out: "OPENED LOGINS VIEWS MS LOGIN_MEDIAN LOGIN_WORST OPEN_MEDIAN
//        OPEN_WORST" once every camera was logged in to (watch and events
//        on) and VIEWS_PER_CAMERA channels of each opened: the logins and
//        views that succeeded, the milliseconds it all took, and those of
//        one login and of one view's open (median, worst)
//   in:  "mark"
//   out: "frames F bytes B events E lost L back K broken X" (so far)
//   in:  "watch": every view's resume forgotten (ViewClients.h)
//   in:  "resumed US" (CLOCK_MONOTONIC microseconds: the servers answer again)
//   out: "RESUMED N MEDIAN P90 WORST": views resumed since the watch, and
//        milliseconds from US to their first frames
//   in:  end of stdin: every view stopped, every camera logged out, the
//        library shut down; "CLOSED MS STOP_MEDIAN STOP_WORST LOGOUT_MEDIAN
//        LOGOUT_WORST UNINIT" (milliseconds) and the exit.
//
// Usage: bench_view_receiver adapter|sdk VIEWS_PER_CAMERA
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "FileLimit.h"
#include "Percentile.h"
#include "ViewClients.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The milliseconds of each call of one kind.
class CallTimes {
public:
    template <class Call>
    auto time(Call call) {
        const auto start = Clock::now();
        const auto result = call();
        ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return result;
    }
    double median() const { return benchstats::percentileOf(ms_, 0.5); }
    double worst() const { return benchstats::percentileOf(ms_, 1.0); }

private:
    std::vector<double> ms_;
};

void printResumes(size_t views, long long sinceUs) {
    std::vector<double> ms;
    for (size_t v = 0; v < views; ++v) {
        const int64_t at = viewreceiver::resumedAtUs(v);
        if (at != 0)
            ms.push_back(static_cast<double>(at - sinceUs) / 1000.0);
    }
    std::printf("RESUMED %zu %.0f %.0f %.0f\n", ms.size(), benchstats::percentileOf(ms, 0.5),
                benchstats::percentileOf(ms, 0.9), benchstats::percentileOf(ms, 1.0));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "adapter") != 0 && std::strcmp(argv[1], "sdk") != 0)) {
        std::fprintf(stderr, "usage: bench_view_receiver adapter|sdk VIEWS_PER_CAMERA\n");
        return 2;
    }
    // The OnvifSDK loaded must be the open one, not the stand-in.
    if (dlsym(RTLD_DEFAULT, "OnvifOpen_Version") == nullptr) {
        std::fprintf(stderr, "bench_view_receiver: the OnvifSDK loaded is not the open one\n");
        return 1;
    }
    benchlimits::raiseFileLimit();
    const int channels = std::atoi(argv[2]);
    std::unique_ptr<viewreceiver::ViewClient> client =
        std::strcmp(argv[1], "adapter") == 0 ? viewreceiver::adapterClient() : viewreceiver::sdkClient();
    std::vector<std::pair<std::string, int>> cameras;
    std::string line;
    while (std::getline(std::cin, line) && line != "GO") {
        char host[64];
        int port = 0;
        if (std::sscanf(line.c_str(), "DEVICE %63s %d", host, &port) == 2)
            cameras.emplace_back(host, port);
    }
    const auto start = Clock::now();
    client->init();
    std::vector<int32_t> logins, views;
    viewreceiver::prepareViews(cameras.size() * static_cast<size_t>(channels));
    CallTimes loginTimes, openTimes;
    for (const auto &camera : cameras) {
        const int32_t login = loginTimes.time([&] { return client->login(camera.first, camera.second); });
        if (login != 0)
            logins.push_back(login);
    }
    for (int32_t login : logins) {
        for (int c = 0; c < channels; ++c) {
            const int32_t view = openTimes.time([&] { return client->open(login, c, views.size()); });
            if (view != 0)
                views.push_back(view);
        }
    }
    std::printf("OPENED %zu %zu %lld %.0f %.0f %.0f %.0f\n", logins.size(), views.size(), msSince(start),
                loginTimes.median(), loginTimes.worst(), openTimes.median(), openTimes.worst());
    std::fflush(stdout);
    viewreceiver::Seen &s = viewreceiver::seen();
    long long since = 0;
    while (std::getline(std::cin, line)) {
        if (line == "mark")
            std::printf("frames %llu bytes %llu events %llu lost %llu back %llu broken %llu\n", s.frames.load(),
                        s.bytes.load(), s.events.load(), s.lost.load(), s.back.load(), s.broken.load());
        else if (line == "watch")
            viewreceiver::watchResumes();
        else if (std::sscanf(line.c_str(), "resumed %lld", &since) == 1)
            printResumes(views.size(), since);
        std::fflush(stdout);
    }
    const auto closing = Clock::now();
    CallTimes stopTimes, logoutTimes;
    for (int32_t view : views)
        stopTimes.time([&] { return (client->stop(view), 0); });
    for (int32_t login : logins)
        logoutTimes.time([&] { return (client->logout(login), 0); });
    const auto unInit = Clock::now();
    client->uninit();
    std::printf("CLOSED %lld %.0f %.0f %.0f %.0f %lld\n", msSince(closing), stopTimes.median(), stopTimes.worst(),
                logoutTimes.median(), logoutTimes.worst(), msSince(unInit));
    std::fflush(stdout);
    return 0;
}
