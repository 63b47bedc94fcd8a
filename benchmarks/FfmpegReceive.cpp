// FFmpeg as a peer of bench_rtsp_receive: one Debian /usr/bin/ffmpeg per
// view, each
//   ffmpeg -nostdin -hide_banner -loglevel error -nostats
//          -rtsp_transport tcp -i rtsp://127.0.0.1:PORT/clip
//          -c copy -f null -progress FILE -
// which does RTSP over TCP, interleaved RTP and the RFC 6184 depacketiser,
// and (FFmpeg's RTP H.264 demuxer asks for full parsing) runs its H.264
// parser, which cuts the stream into access units; -c copy decodes nothing
// and the null muxer writes nothing. That is the same work as the open
// library's, the cheapest way FFmpeg does it. -progress writes the output's
// frame count to FILE twice a second and a last time when the input ends.
//
// Columns: cores and RSS and threads are sums over the processes (/proc;
// RSS counts the shared libraries once per process, so the row also gives
// the processes' Pss summed, which counts them once in all). CPU ms per MB divides
// by the bytes the replay server's sockets took in the window (interleaved
// RTP as on the wire, as the floor counts what it recv()s). Delivered is
// the sum of the processes' last frame counts after the server paused, the
// streams drained and the server hung up (each FFmpeg then reads the end of
// its stream, flushes its parser and reports), against the frames served.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerReceive.h"
#include "ReceiveProcesses.h"

namespace receivebench {

namespace {

const char kFfmpeg[] = "/usr/bin/ffmpeg";
constexpr double kStartSeconds = 20;         // every process streaming, plus kStartSecondsPerView each
constexpr double kStartSecondsPerView = 0.05;
constexpr double kDrainSeconds = 1;          // after the server paused
constexpr double kEndSeconds = 5;            // to end by itself after the hang-up

struct Progress {
    unsigned long long frames = 0;
    bool ended = false;  // "progress=end": the process's last report
};

// The last report in a -progress file.
Progress progressOf(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    Progress p;
    while (std::getline(file, line)) {
        if (line.rfind("frame=", 0) == 0)
            p.frames = std::strtoull(line.c_str() + 6, nullptr, 10);
        else if (line == "progress=end")
            p.ended = true;
    }
    return p;
}

std::string firstLineOf(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The processes' files in a folder of their own, removed with it.
struct Folder {
    std::string path;
    std::vector<std::string> files;
    bool make() {
        char name[] = "/tmp/kvex-bench-ffmpeg-XXXXXX";
        if (mkdtemp(name) == nullptr)
            return false;
        path = name;
        return true;
    }
    std::string file(const std::string &name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    ~Folder() {
        for (const std::string &f : files)
            std::remove(f.c_str());
        if (!path.empty())
            rmdir(path.c_str());
    }
};

// Waits until every process has reported a first frame; false when one
// ended first or the time ran out (*why says which).
bool awaitStreaming(const std::vector<pid_t> &pids, const std::vector<std::string> &progress,
                    const std::vector<std::string> &logs, std::string *why) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                              kStartSeconds + kStartSecondsPerView * static_cast<double>(pids.size())));
    std::vector<bool> streaming(pids.size(), false);
    size_t count = 0;
    while (count < pids.size()) {
        for (size_t i = 0; i < pids.size(); ++i) {
            if (streaming[i])
                continue;
            if (progressOf(progress[i]).frames > 0) {
                streaming[i] = true;
                ++count;
            } else if (hasEnded(pids[i])) {
                *why = "an FFmpeg process ended: " + firstLineOf(logs[i]);
                return false;
            }
        }
        if (count < pids.size() && std::chrono::steady_clock::now() >= deadline) {
            *why = std::to_string(pids.size() - count) + " FFmpeg processes did not start streaming";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace

Row receiveFfmpeg(const std::string &clip, int views, double seconds, double warmup) {
    Row r;
    if (access(kFfmpeg, X_OK) != 0) {
        r.absent = std::string("skipped: no ") + kFfmpeg;
        return r;
    }
    Folder folder;
    Child server;
    const int port = folder.make() ? startServer(server, clip) : 0;
    if (port == 0) {
        r.absent = "skipped: no replay server or no temporary folder";
        return r;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/clip";
    std::vector<pid_t> pids;
    std::vector<std::string> progress, logs;
    for (int i = 0; i < views; ++i) {
        progress.push_back(folder.file(std::to_string(i) + ".progress"));
        logs.push_back(folder.file(std::to_string(i) + ".log"));
        const pid_t pid = spawnQuiet({kFfmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats",
                                      "-rtsp_transport", "tcp", "-i", url, "-c", "copy", "-f", "null", "-progress",
                                      progress.back(), "-"},
                                     logs.back());
        if (pid <= 0) {
            endProcesses(pids, 0);
            r.absent = "failed: could not start " + std::string(kFfmpeg);
            return r;
        }
        pids.push_back(pid);
    }
    std::string why;
    if (!awaitStreaming(pids, progress, logs, &why)) {
        endProcesses(pids, 0);
        r.absent = "failed: " + why;
        return r;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
    const auto cpuOfAll = [&pids] {
        double sum = 0;
        for (pid_t pid : pids)
            sum += cpuOf(pid);
        return sum;
    };
    const unsigned long long bytesBefore = countOf(server).bytes;
    const double before = cpuOfAll();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    r.cpu = cpuOfAll() - before;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    r.mb = static_cast<double>(countOf(server).bytes - bytesBefore) / 1e6;
    for (pid_t pid : pids) {
        addStatusOf(pid, &r.rssMb, &r.threads);
        addPssOf(pid, &r.pssMb);
    }
    server.say("pause");
    std::this_thread::sleep_for(std::chrono::duration<double>(kDrainSeconds));
    const Served s = countOf(server);
    r.served = s.served;
    r.skipped = s.skipped;
    server.say("hangup");
    const int clean = endProcesses(pids, kEndSeconds);
    int reported = 0;
    for (const std::string &path : progress) {
        const Progress p = progressOf(path);
        r.delivered += p.frames;
        reported += p.ended ? 1 : 0;
    }
    r.deliveredKnown = clean == views && reported == views;
    if (!r.deliveredKnown)
        std::fprintf(stderr, "bench_rtsp_receive: %d of %d FFmpeg processes ended cleanly, %d reported their end\n",
                     clean, views, reported);
    r.opened = views;
    return r;
}

}  // namespace receivebench
