// GStreamer as a peer of bench_rtsp_receive: gst-receive.py (Debian's
// /usr/bin/python3 with python3-gi) runs every view's rtspsrc ! rtph264depay
// ! h264parse ! fakesink in one process and reports its own window: the
// bytes and access units that reached the sinks, its CPU time, and its
// VmRSS and Threads at the end of the window. The frames it counts are the
// window's only, so the row has no delivered-against-served figures.
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "PeerReceive.h"
#include "ReceiveProcesses.h"

namespace receivebench {

namespace {

const char kPython[] = "/usr/bin/python3";
constexpr double kEndSeconds = 10;  // to tear its pipelines down by itself after it reported

}  // namespace

Row receiveGStreamer(const std::string &clip, int views, double seconds, double warmup) {
    Row r;
    if (access(kPython, X_OK) != 0) {
        r.absent = std::string("skipped: no ") + kPython;
        return r;
    }
    Child server;
    const int port = startServer(server, clip);
    if (port == 0) {
        r.absent = "skipped: no replay server";
        return r;
    }
    const auto text = [](double value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    Child script;
    if (!script.start({kPython, KVEX_GST_RECEIVE_SCRIPT, "rtsp://127.0.0.1:" + std::to_string(port) + "/clip",
                       std::to_string(views), text(seconds), text(warmup)})) {
        r.absent = std::string("failed: could not start ") + kPython;
        return r;
    }
    const std::string report = script.line();
    script.end(kEndSeconds);
    unsigned long long bytes = 0, frames = 0, rssKb = 0;
    int started = 0;
    if (report.rfind("missing ", 0) == 0) {
        r.absent = "skipped: " + report.substr(0, report.find('\n'));
        return r;
    }
    if (std::sscanf(report.c_str(), "%llu %llu %lf %llu %d %d", &bytes, &frames, &r.cpu, &rssKb, &r.threads,
                    &started) != 6) {
        r.absent = "failed: gst-receive.py reported nothing";
        return r;
    }
    if (started != views)
        std::fprintf(stderr, "bench_rtsp_receive: %d of %d GStreamer views had a first buffer\n", started, views);
    r.mb = static_cast<double>(bytes) / 1e6;
    r.rssMb = static_cast<double>(rssKb) / 1024.0;
    r.seconds = seconds;
    r.opened = started;
    return r;
}

}  // namespace receivebench
