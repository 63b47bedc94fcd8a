// What an RTSP set-up costs the stream loop when the server sends its
// DESCRIBE reply slowly in small pieces: a reply of 5 KiB (a 1 KiB head and
// a 4 KiB SDP) against one sixteen times as large (a 15.6 KiB head and a
// 64 KiB SDP, near the head and body limits), in pieces of --piece bytes
// (8 by default, 1 = a byte at a time) with a pause of --pause-us
// microseconds after each (50 by default), so that the loop reads the reply
// in thousands of reads. The library's CPU time per reply byte (the
// process's CPU less the server thread's own) must not grow with the reply:
// the run fails (exit status 1) when the larger reply costs more than twice
// as much a byte as the smaller one. A receiver that parses the head again
// and copies what came so far on every read grows with the square of the
// reply. Each size is run three times and the cheapest run counts. Not a
// test: prints a table.
#include <time.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "FakeServer.h"
#include "rtsp/RtspStream.h"
#include "support/Settings.h"

namespace {

constexpr int kRuns = 3;
constexpr double kMostPerByteRatio = 2.0;
constexpr int kPadLineBytes = 1000;  // header and SDP lines of padding, far below every line limit

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Shape {
    int headBytes;
    int bodyBytes;
};

// Padding lines until text has at least bytes more: "<prefix>aaa...\r\n".
void pad(std::string *text, size_t bytes, const char *prefix) {
    const size_t until = text->size() + bytes;
    while (text->size() < until) {
        const size_t line = std::min<size_t>(kPadLineBytes, std::max<size_t>(until - text->size(), 16));
        *text += prefix + std::string(line - std::strlen(prefix) - 2, 'a') + "\r\n";
    }
}

std::string describeReply(const std::string &cseq, uint16_t port, const Shape &shape) {
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=t\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                      "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    pad(&sdp, static_cast<size_t>(shape.bodyBytes) - sdp.size(), "a=x-pad:");
    std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nContent-Base: rtsp://127.0.0.1:" +
                       std::to_string(port) + "/live/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                       std::to_string(sdp.size()) + "\r\n";
    pad(&head, static_cast<size_t>(shape.headBytes) - head.size() - 2, "X-Pad: ");
    return head + "\r\n" + sdp;
}

struct Result {
    double cpuSeconds = 0;
    size_t replyBytes = 0;
    bool played = false;
};

Result setUpTrickled(const Shape &shape, int pieceBytes, int pauseUs) {
    std::atomic<double> serverCpu{0};
    std::atomic<size_t> replyBytes{0};
    uint16_t port = 0;
    FakeServer server([&](int fd) {
        const double began = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (;;) {
            const std::string request = readRequest(fd, 5000);
            if (request.empty())
                break;
            const std::string method = request.substr(0, request.find(' '));
            const std::string cseq = headerOf(request, "CSeq");
            if (method == "DESCRIBE") {
                const std::string reply = describeReply(cseq, port, shape);
                replyBytes = reply.size();
                for (size_t at = 0; at < reply.size(); at += static_cast<size_t>(pieceBytes)) {
                    if (!sendAll(fd, reply.substr(at, static_cast<size_t>(pieceBytes))))
                        break;
                    if (pauseUs > 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
                }
            } else if (method == "SETUP") {
                sendAll(fd, "RTSP/1.0 200 OK\r\nCSeq: " + cseq +
                                "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 7;timeout=60\r\n\r\n");
            } else {
                sendAll(fd, "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 7\r\n\r\n");
                if (method == "TEARDOWN")
                    break;
            }
        }
        serverCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - began;
    });
    port = server.port();
    onvifopen::StreamTarget target;
    target.uri = QByteArray("rtsp://127.0.0.1:") + QByteArray::number(port) + "/live";
    target.handle = 0xA001;
    Result r;
    const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    {
        onvifopen::RtspStream stream(target);
        r.played = stream.start();
        stream.stop();
    }
    // The server thread ends with the connection; its CPU is not ours.
    for (int i = 0; i < 500 && serverCpu.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.cpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before - serverCpu.load();
    r.replyBytes = replyBytes.load();
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    int pieceBytes = 8;
    int pauseUs = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--piece") == 0)
            pieceBytes = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--pause-us") == 0)
            pauseUs = std::max(0, std::atoi(argv[i + 1]));
    }
    onvifopen::settings().startMs = 600000;
    onvifopen::settings().replyMs = 600000;
    const Shape shapes[] = {{1024, 4 * 1024}, {16000, 64 * 1024 - 512}};
    double perByte[2] = {0, 0};
    std::printf("pieces of %d bytes, %d us apart\n", pieceBytes, pauseUs);
    std::printf("%-12s %-12s %12s %14s\n", "head bytes", "reply bytes", "library CPU", "CPU ns a byte");
    for (int i = 0; i < 2; ++i) {
        double best = 0;
        size_t bytes = 0;
        for (int run = 0; run < kRuns; ++run) {
            const Result r = setUpTrickled(shapes[i], pieceBytes, pauseUs);
            if (!r.played) {
                std::fprintf(stderr, "bench_rtsp_trickle: the set-up with a %d-byte head did not play\n",
                             shapes[i].headBytes);
                return 1;
            }
            best = run == 0 ? r.cpuSeconds : std::min(best, r.cpuSeconds);
            bytes = r.replyBytes;
        }
        perByte[i] = best / static_cast<double>(bytes);
        std::printf("%-12d %-12zu %9.1f ms %14.1f\n", shapes[i].headBytes, bytes, best * 1e3, perByte[i] * 1e9);
    }
    const double ratio = perByte[1] / perByte[0];
    const bool bad = ratio > kMostPerByteRatio;
    std::printf("per-byte CPU of the 16x reply over that of the 1x one: %.2f%s\n", ratio, bad ? "  above 2" : "");
    return bad ? 1 : 0;
}
