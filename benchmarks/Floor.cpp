/*
 * Holds both ends of the reference measurement: the child's loop, which connects the views and
 * counts the bytes it discards, and the parent's handles on that child and the replay servers. The
 * two sides talk in lines over stdin and stdout: the child prints READY once its views are
 * connected, then one total for each line it receives. Servers must be running before the child
 * starts, since it gets their ports as an argument and connects at once. Byte totals only grow, so
 * a rate comes from the difference of two marks.
 */
#include "Floor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FileLimit.h"

namespace receivebench {

int floorMain(const std::vector<int> &ports, int views) {
    benchlimits::raiseFileLimit();
    if (ports.empty())
        return 1;
    const int epoll = epoll_create1(0);
    for (int i = 0; i < views; ++i) {
        // Views go round the ports in turn: with 3 ports, views 0 to 4 use ports 0, 1, 2, 0, 1.
        const int port = ports[static_cast<size_t>(i) % ports.size()];
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The socket is still blocking, so connect and the send below finish or fail here, with no
        // partial state to track. A failure returns before READY is printed.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return 1;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/clip";
        // Both requests go out in one send without waiting for the SETUP reply, so the PLAY names
        // session 1 before any reply was read.
        const std::string requests = "SETUP " + url + "/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                                     "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: 1\r\n\r\n";
        if (::send(fd, requests.data(), requests.size(), 0) != static_cast<ssize_t>(requests.size()))
            return 1;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
    }
    // Stdin joins the same epoll set, so one thread serves both commands and streams.
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = 0;
    epoll_ctl(epoll, EPOLL_CTL_ADD, 0, &e);
    std::printf("READY\n");
    // Stdout to a pipe is fully buffered; without the flush the parent would keep waiting for
    // READY.
    std::fflush(stdout);
    // Static to keep 256 KiB off the stack. All reads share it, as nothing in it is needed after
    // its event.
    static char buffer[256 * 1024];
    unsigned long long total = 0;
    for (;;) {
        epoll_event events[256];
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // One read per event is enough: epoll is level-triggered here, so bytes left in a
            // socket are reported again by the next wait.
            const ssize_t got = fd == 0 ? ::read(0, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
            if (fd == 0) {
                if (got <= 0)
                    return 0;
                // Only newlines are looked at, not the word before them, so a command split over
                // two reads still gets exactly one answer.
                for (ssize_t k = 0; k < got; ++k)
                    if (buffer[k] == '\n')
                        std::printf("%llu\n", total);
                std::fflush(stdout);
            } else if (got > 0) {
                // Counts everything received, RTSP replies and interleaving headers included. A
                // negative result changes nothing, and closing a socket at its end also takes it
                // out of the epoll set.
                total += static_cast<unsigned long long>(got);
            } else if (got == 0) {
                ::close(fd);
            }
        }
    }
}

bool ServerSet::start(const std::string &clip, int count, int pinCpu) {
    for (int i = 0; i < count; ++i) {
        // Stored before it is started, so the set owns the child even when startServer fails.
        // Servers started earlier stay in the set after a false return.
        servers_.push_back(std::make_unique<Child>());
        const int port = startServer(*servers_.back(), clip);
        if (port == 0)
            return false;
        // All servers share the one CPU.
        pinTo(servers_.back()->pid(), pinCpu);
        ports_.push_back(port);
    }
    // A count of 0 is a failure too, since the views would have no port to connect to.
    return !ports_.empty();
}

std::string ServerSet::portList() const {
    std::string out;
    for (int port : ports_)
        out += (out.empty() ? "" : ",") + std::to_string(port);
    return out;
}

std::vector<std::string> ServerSet::uris() const {
    std::vector<std::string> out;
    for (int port : ports_)
        out.push_back("rtsp://127.0.0.1:" + std::to_string(port) + "/clip");
    return out;
}

double ServerSet::cpu() const {
    double sum = 0;
    for (const auto &s : servers_)
        sum += cpuOf(s->pid());
    return sum;
}

// The servers are asked one after another, so the sum is not a snapshot of a single instant.
Served ServerSet::count() {
    Served sum;
    for (auto &s : servers_) {
        const Served one = countOf(*s);
        sum.served += one.served;
        sum.skipped += one.skipped;
        sum.bytes += one.bytes;
    }
    return sum;
}

void ServerSet::pause() {
    for (auto &s : servers_)
        s->say("pause");
}

void ServerSet::close() {
    for (auto &s : servers_)
        s->say("close");
}

// Each server is told to open and has to answer before the next is told. The latest time wins:
// answers of "OPEN 500" and "OPEN 720" give 720. On a missing or different answer it stops, and
// the servers after that one are not told to open.
long long ServerSet::reopen() {
    long long last = 0;
    for (auto &s : servers_) {
        s->say("open");
        long long at = 0;
        if (std::sscanf(s->line(10000).c_str(), "OPEN %lld", &at) != 1)
            return 0;
        last = std::max(last, at);
    }
    return last;
}

std::vector<pid_t> ServerSet::pids() const {
    std::vector<pid_t> out;
    for (const auto &s : servers_)
        out.push_back(s->pid());
    return out;
}

bool FloorRun::start(const char *self, const std::string &clip, int views, int serverCount, int pinFrom) {
    if (!servers.start(clip, serverCount, pinFrom))
        return false;
    // Runs this same program again with --floor; the port list exists only once the servers have
    // started.
    if (!floor.start({self, "--floor", servers.portList(), std::to_string(views)}))
        return false;
    pinTo(floor.pid(), pinFrom < 0 ? -1 : pinFrom + 1);
    // Waits for the child's first line, so on true every view is connected and has sent its
    // requests.
    return floor.line().rfind("READY", 0) == 0;
}

// Each mark must read its one answer line, or later marks would get older totals. A line without a
// number gives 0.
unsigned long long FloorRun::mark() {
    floor.say("mark");
    return std::strtoull(floor.line().c_str(), nullptr, 10);
}

}  // namespace receivebench
