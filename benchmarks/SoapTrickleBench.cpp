// What a SOAP reply costs the caller when a device sends it slowly in small
// pieces: a chunked body of 64 KiB and one of 1 MiB in 64-byte chunks,
// eight chunks a millisecond (0.13 s and 2 s on the wire), so that the
// caller reads it in thousands of reads. The caller's thread CPU time per
// body byte must not grow with the body: the run fails (exit status 1) when
// the larger body costs more than twice as much a byte as the smaller one.
// Work that goes over all that came so far on every read grows with the
// square of the body until it keeps the caller's core busy for the whole
// transfer; that gave 7.4. Each size is run three times and the
// cheapest run counts. Not a test: prints a table.
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "FakeServer.h"
#include "net/HttpClient.h"

namespace {

constexpr int kPieceBytes = 64;
constexpr int kPiecesBetweenPauses = 8;
constexpr int kRuns = 3;
constexpr double kMostPerByteRatio = 2.0;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Result {
    double cpuSeconds = 0;
    bool whole = false;
};

// One exchange: the server answers with bodyBytes of 'b' in chunks of
// kPieceBytes, one write a chunk.
Result receiveTrickled(int bodyBytes) {
    FakeServer server([bodyBytes](int fd) {
        readRequest(fd);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        char size[16];
        std::snprintf(size, sizeof size, "%x\r\n", kPieceBytes);
        const std::string chunk = size + std::string(kPieceBytes, 'b') + "\r\n";
        for (int sent = 0, pieces = 0; sent < bodyBytes; sent += kPieceBytes) {
            if (!sendAll(fd, chunk))
                return;
            if (++pieces % kPiecesBetweenPauses == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sendAll(fd, "0\r\n\r\n");
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(server.port()));
    // Room for the body and its chunk framing, whatever the size.
    onvifopen::HttpLimits limits;
    limits.maxBodyBytes = 2 * bodyBytes;
    Result r;
    const double before = threadCpuSeconds();
    const onvifopen::HttpReply reply =
        onvifopen::httpPost(url, "<x/>", "application/soap+xml", 60000, nullptr, false, limits);
    r.cpuSeconds = threadCpuSeconds() - before;
    r.whole = reply.transported && reply.body.size() == bodyBytes;
    return r;
}

}  // namespace

int main() {
    const int sizes[] = {64 * 1024, 1024 * 1024};
    double perByte[2] = {0, 0};
    std::printf("%-12s %12s %14s\n", "body bytes", "caller CPU", "CPU ns a byte");
    for (int i = 0; i < 2; ++i) {
        double best = 0;
        for (int run = 0; run < kRuns; ++run) {
            const Result r = receiveTrickled(sizes[i]);
            if (!r.whole) {
                std::fprintf(stderr, "bench_soap_trickle: the %d-byte body did not come whole\n", sizes[i]);
                return 1;
            }
            best = run == 0 ? r.cpuSeconds : std::min(best, r.cpuSeconds);
        }
        perByte[i] = best / sizes[i];
        std::printf("%-12d %9.1f ms %14.1f\n", sizes[i], best * 1e3, perByte[i] * 1e9);
    }
    const double ratio = perByte[1] / perByte[0];
    const bool bad = ratio > kMostPerByteRatio;
    std::printf("per-byte CPU of the 1 MiB body over that of the 64 KiB one: %.2f%s\n", ratio,
                bad ? "  above 2" : "");
    return bad ? 1 : 0;
}
