/*
 * Runs one receiver process against many simulated cameras beside a bare floor client, and prints
 * what each cost per window. runRecorder starts the replay servers, hands their addresses to the
 * device farm, hands the farm's devices to the receiver, and waits until the receiver reports its
 * views open. From then on it takes a Sample of running totals at each window edge, and
 * printWindow shows the difference of two. Afterwards it pauses the servers to compare frames
 * served and delivered, runs the outages, and lets the receiver shut down. The children answer one
 * line per command, so each question must have its answer read before the next.
 */
#include "RecorderRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "Floor.h"
#include "ReceiveProcesses.h"

namespace receivebench {
namespace {

using Clock = std::chrono::steady_clock;

// What the receiver's callbacks counted ("mark").
struct Seen {
    unsigned long long frames = 0, bytes = 0, events = 0, lost = 0, back = 0, broken = 0;
};

// Totals since the receiver started, not since the last mark. Without an answer in 10 s the fields
// stay 0.
Seen markOf(Child &receiver) {
    receiver.say("mark");
    Seen s;
    std::sscanf(receiver.line(10000).c_str(), "frames %llu bytes %llu events %llu lost %llu back %llu broken %llu",
                &s.frames, &s.bytes, &s.events, &s.lost, &s.back, &s.broken);
    return s;
}

unsigned long long farmEvents(Child &farm) {
    farm.say("count");
    unsigned long long requests = 0, pulls = 0, events = 0;
    // requests and pulls are read only to get to the third number.
    std::sscanf(farm.line(10000).c_str(), "requests %llu pulls %llu events %llu", &requests, &pulls, &events);
    return events;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    // The first two fields are the load averages over one and five minutes.
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// The counters at one window edge.
struct Sample {
    // Taken after the other readings; the window's length is the distance between two of these.
    Clock::time_point at;
    double ours = 0, floor = 0, oursServers = 0, floorServers = 0, farm = 0;  // CPU seconds
    Seen seen;
    unsigned long long floorBytes = 0, served = 0, events = 0;
    double rssMb = 0;
    int threads = 0;
    std::map<pid_t, double> threadCpu;  // the receiver's, by thread
};

// The most CPU one thread of the receiver took between two samples: a
// thread near 1 core is saturated.
double busiestThread(const Sample &a, const Sample &b) {
    // A thread new since a counts from 0, and one that ended before b is left out. A thread at 3.1
    // s and then 5.0 s gives 1.9 s, which over a 2 s window prints as 0.95 cores.
    double most = 0;
    for (const auto &t : b.threadCpu) {
        const auto before = a.threadCpu.find(t.first);
        most = std::max(most, t.second - (before == a.threadCpu.end() ? 0.0 : before->second));
    }
    return most;
}

struct Processes {
    // Members are destroyed in reverse order: the floor, then the receiver, then the farm, and
    // last the servers. So the receiver goes before the devices and streams it uses, also when
    // runRecorder returns early.
    ServerSet servers;  // the receiver's
    Child farm, receiver;
    FloorRun floor;
};

// Both edges of a window read the counters in this same order, so the small delays between the
// readings are alike at each edge and mostly cancel out in the difference.
Sample sampleOf(Processes &p) {
    Sample x;
    x.seen = markOf(p.receiver);
    x.floorBytes = p.floor.mark();
    x.served = p.servers.count().served;
    x.events = farmEvents(p.farm);
    x.ours = cpuOf(p.receiver.pid());
    x.floor = cpuOf(p.floor.floor.pid());
    x.oursServers = p.servers.cpu();
    x.floorServers = p.floor.servers.cpu();
    x.farm = cpuOf(p.farm.pid());
    // This call adds, and relies on rssMb and threads starting at 0 in the new Sample.
    addStatusOf(p.receiver.pid(), &x.rssMb, &x.threads);
    x.threadCpu = threadCpuOf(p.receiver.pid());
    x.at = Clock::now();
    return x;
}

// CPU is printed in cores: CPU seconds divided by the window's real length. RSS and threads are
// the levels at b, not differences.
void printWindow(const char *name, const Sample &a, const Sample &b) {
    const double s = std::chrono::duration<double>(b.at - a.at).count();
    const double ours = (b.ours - a.ours) / s, floor = (b.floor - a.floor) / s;
    const double oursMb = static_cast<double>(b.seen.bytes - a.seen.bytes) / 1e6;
    const double floorMb = static_cast<double>(b.floorBytes - a.floorBytes) / 1e6;
    // Compares the CPU per megabyte, so a side that received less does not look cheaper. With 0.9
    // cores for 300 MB against 0.5 cores for 200 MB this is 0.0030 / 0.0025 = 1.2x, while the
    // plain ratio is 1.8x. A side that received nothing gives 0.
    const double perMb = floor > 0 && oursMb > 0 && floorMb > 0 ? (ours / oursMb) / (floor / floorMb) : 0;
    std::printf("  %-7s %6.2f %6.2f %6.2fx %6.2fx %5.2f %8.1f %7d %9llu %9llu %6llu/%-6llu %4llu %4llu %5.2f %5.2f %5.2f\n",
                name, ours, floor, floor > 0 ? ours / floor : 0.0, perMb, busiestThread(a, b) / s, b.rssMb, b.threads,
                b.seen.frames - a.seen.frames, b.served - a.served, b.seen.events - a.seen.events,
                b.events - a.events, b.seen.lost - a.seen.lost, b.seen.broken - a.seen.broken,
                (b.oursServers - a.oursServers) / s, (b.floorServers - a.floorServers) / s, (b.farm - a.farm) / s);
    std::fflush(stdout);
}

bool startReceiver(Processes &p, const RecorderOptions &o, const std::vector<std::string> &devices) {
    // The receiver gets the variable through the environment that Child::start passes on, so it is
    // set before the start and removed right after, to keep it from processes started later.
    if (!o.trace.empty())
        setenv("ONVIF_TRACE", o.trace.c_str(), 1);
    const bool started =
        p.receiver.start({KVEX_VIEW_RECEIVER, o.adapter ? "adapter" : "sdk", std::to_string(o.viewsPerCamera)});
    unsetenv("ONVIF_TRACE");
    if (!started)
        return false;
    // Pinned before the devices and GO are sent. With pinFrom 4 the receiver takes CPU 5, between
    // the 4 given to its servers and the 6 given to the floor.
    pinTo(p.receiver.pid(), o.pinFrom < 0 ? -1 : o.pinFrom + 1);
    // Each device line goes on as the farm printed it, DEVICE included; GO ends the list.
    for (const std::string &d : devices)
        p.receiver.say(d.c_str());
    p.receiver.say("GO");
    return true;
}

// One outage of the receiver's servers and every view's resume after it;
// whether every view resumed.
bool runOutage(Processes &p, int outageMs, int views) {
    // The receiver is told before the servers close, so the command is ahead of the break it
    // concerns.
    p.receiver.say("watch");
    p.servers.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(outageMs));
    // A replay server stamps its reopening with CLOCK_MONOTONIC, which processes on one host
    // share, so the receiver can set its own times against it.
    const long long openUs = p.servers.reopen();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    unsigned resumed = 0;
    double median = 0, p90 = 0, worst = 0;
    for (;;) {
        p.receiver.say(("resumed " + std::to_string(openUs)).c_str());
        std::sscanf(p.receiver.line(10000).c_str(), "RESUMED %u %lf %lf %lf", &resumed, &median, &p90, &worst);
        // Checked after the question, so the figures printed are from the latest answer even when
        // time runs out.
        if (static_cast<int>(resumed) >= views || Clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::printf("  outage of %d ms: %u of %d views resumed within 30 s; from the servers listening again to each "
                "view's first frame: median %.0f ms, 90th percentile %.0f ms, worst %.0f ms\n",
                outageMs, resumed, views, median, p90, worst);
    std::fflush(stdout);
    return static_cast<int>(resumed) == views;
}

}  // namespace

int runRecorder(const RecorderOptions &o) {
    const int views = o.cameras * o.viewsPerCamera;
    // Rounds up to one server for each 1,024 views: 4,096 views give 4, and 1,025 give 2.
    const int servers = o.servers > 0 ? o.servers : std::max(1, (views + 1023) / 1024);
    std::printf("Recorder: %d cameras x %d views = %d views through %s, %d replay server(s) a side, an event "
                "every %d ms a camera; load average %s\n",
                o.cameras, o.viewsPerCamera, views, o.adapter ? "the adapter (KvexOnvif + open OnvifSDK)"
                                                               : "the open OnvifSDK",
                servers, o.eventMs, loadAverage().c_str());
    Processes p;
    if (!p.servers.start(o.clip, servers, o.pinFrom)) {
        std::fprintf(stderr, "bench_rtsp_receive: the replay servers did not start\n");
        return 1;
    }
    // The farm takes all stream addresses as one argument, separated by commas.
    std::string uris;
    for (const std::string &u : p.servers.uris())
        uris += (uris.empty() ? "" : ",") + u;
    std::vector<std::string> devices;
    if (p.farm.start({KVEX_DEVICE_FARM, std::to_string(o.cameras), std::to_string(o.viewsPerCamera),
                      std::to_string(o.eventMs), uris})) {
        // The first line that is not a DEVICE line ends the list, and so does the empty one after
        // 30 s of silence or at the farm's end. The newline is cut off because say() adds its own.
        for (std::string line; (line = p.farm.line(30000)).rfind("DEVICE", 0) == 0;)
            devices.push_back(line.substr(0, line.size() - 1));
    }
    // Also catches a farm that did not start at all: the list is then empty.
    if (static_cast<int>(devices.size()) != o.cameras) {
        std::fprintf(stderr, "bench_rtsp_receive: the device farm did not start\n");
        return 1;
    }
    if (!p.floor.start(o.self.c_str(), o.clip, views, servers, o.pinFrom < 0 ? -1 : o.pinFrom + 2)) {
        std::fprintf(stderr, "bench_rtsp_receive: the floor did not start\n");
        return 1;
    }
    if (!startReceiver(p, o, devices))
        return 1;
    // Each view needs a SOAP exchange and an RTSP set-up: a generous bound.
    const int openLimitMs = 60000 + 100 * views;
    // The default 4,096 views allow 469,600 ms. An empty line, from a timeout or a receiver that
    // ended, fails the scan for seven fields below.
    const std::string opened = p.receiver.line(openLimitMs);
    unsigned logins = 0, open = 0;
    long long ms = 0;
    double loginMedian = 0, loginWorst = 0, openMedian = 0, openWorst = 0;
    if (std::sscanf(opened.c_str(), "OPENED %u %u %lld %lf %lf %lf %lf", &logins, &open, &ms, &loginMedian,
                    &loginWorst, &openMedian, &openWorst) != 7) {
        std::printf("  the receiver did not report its views within %d s: it hangs or died\n", openLimitMs / 1000);
        return 1;
    }
    std::printf("  logged in to %u of %d cameras and opened %u of %d views in %lld ms (a login: median %.0f ms, "
                "worst %.0f; a view: median %.0f ms, worst %.0f)\n",
                logins, o.cameras, open, views, ms, loginMedian, loginWorst, openMedian, openWorst);
    // The warmup lies before the first sample, so opening the views is not charged to a window.
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
    std::printf("\n  %-7s %6s %6s %7s %7s %5s %8s %7s %9s %9s %13s %4s %4s %5s %5s %5s\n", "window", "ours", "floor",
                "ratio", "per MB", "top", "RSS MB", "threads", "delivered", "served", "got/sent", "lost", "brk",
                "srvO", "srvF", "farm");
    // Neighbouring windows share an edge: the default 5 windows of 2 s need 6 samples, and the
    // "all" row spans the first to the last.
    std::vector<Sample> samples{sampleOf(p)};
    for (int w = 0; w < o.windows; ++w) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / o.windows));
        samples.push_back(sampleOf(p));
        printWindow(("w" + std::to_string(w + 1)).c_str(), samples[samples.size() - 2], samples.back());
    }
    printWindow("all", samples.front(), samples.back());
    // Every frame served, delivered? The servers stop, the views drain.
    p.servers.pause();
    // Time for frames already sent to arrive before the totals are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Served total = p.servers.count();
    const Seen last = markOf(p.receiver);
    // The difference is signed, so an excess of delivered frames would show as negative. Frames
    // the servers skipped were not counted as served and are not among the missing.
    std::printf("  after the servers paused: %llu frames delivered of %llu served (%lld missing; %llu skipped by "
                "the servers, a socket full); %llu connection lost, %llu back, %llu stream breaks; load average %s\n",
                last.frames, total.served, static_cast<long long>(total.served) - static_cast<long long>(last.frames),
                total.skipped, last.lost, last.back, last.broken, loadAverage().c_str());
    bool resumed = true;
    for (int ms : o.outagesMs) {
        if (!o.adapter) {
            std::printf("  outages: the open OnvifSDK alone does not reopen a broken stream (the adapter does)\n");
            break;
        }
        // runOutage stands first in the && so that each outage runs even after an earlier one
        // failed. It waits for the views that opened, not for those configured.
        resumed = runOutage(p, ms, static_cast<int>(open)) && resumed;
    }
    // The receiver stops its views, logs out and shuts its library down at
    // the end of its stdin.
    p.receiver.closeInput();
    // Only stdin was closed, not the Child ended: its stdout must stay open for this last report.
    const std::string closed = p.receiver.line(60000);
    long long closeMs = 0, unInitMs = 0;
    double stopMedian = 0, stopWorst = 0, logoutMedian = 0, logoutWorst = 0;
    if (std::sscanf(closed.c_str(), "CLOSED %lld %lf %lf %lf %lf %lld", &closeMs, &stopMedian, &stopWorst,
                    &logoutMedian, &logoutWorst, &unInitMs) == 6)
        std::printf("  stop, logout and shutdown took %lld ms (a stop: median %.0f ms, worst %.0f; a logout: "
                    "median %.0f ms, worst %.0f; the shutdown %lld ms)\n",
                    closeMs, stopMedian, stopWorst, logoutMedian, logoutWorst, unInitMs);
    else
        std::printf("  the receiver did not shut down within 60 s\n");
    std::fflush(stdout);
    // resumed stays true when no outage was run. The shutdown report has no part in the result.
    return open == static_cast<unsigned>(views) && last.frames > 0 && resumed ? 0 : 1;
}

}  // namespace receivebench
