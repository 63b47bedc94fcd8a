// Many small ONVIF devices in one process, for bench_rtsp_receive's
// recorder run: device n listens on 127.1.(n / 250).(n % 250 + 1), on a
// port of its own, and answers the device, media and events services
// (FarmReplies.h) on one epoll thread, one request a connection. A
// PullMessages is held as the long poll it is: answered empty when its
// Timeout runs out, or at once with a motion message when the device's
// next event is due (each device raises or clears channel 0's motion every
// EVENT_MS, its first at a random point of that period; 0: never).
// Channel c of device n streams from URI number (n * CHANNELS + c) % count.
//
// Prints "DEVICE HOST PORT" for each device, then "READY". Commands on
// stdin, one a line: "count" prints "requests R pulls P events E held H
// open C" (requests answered, pulls answered, events sent, pulls held
// now, connections open now); the end of stdin ends it.
//
// Usage: bench_device_farm DEVICES CHANNELS EVENT_MS URI[,URI...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FarmReplies.h"
#include "FileLimit.h"

namespace {

using devicefarm::DeviceView;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Device {
    int listener = -1;
    DeviceView view;
    int64_t nextEventMs = 0;  // 0: no events
    bool raised = false;
};

struct Connection {
    size_t device = 0;
    std::string in, out;
    int64_t heldUntilMs = -1;  // a PullMessages held until then; -1: not held
};

struct Counts {
    unsigned long long requests = 0, pulls = 0, events = 0;
};

void watch(int epoll, int fd, uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    epoll_ctl(epoll, op, fd, &e);
}

int listenOn(const std::string &host, uint16_t *port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

class Farm {
public:
    bool start(int devices, int channels, int eventMs, const std::vector<std::string> &uris);
    void run();

private:
    void accept(size_t device);
    void readFrom(int fd);
    void answer(int fd, Connection &c, const std::string &reply);
    void close(int fd);
    void tick();

    int epoll_ = epoll_create1(0);
    int eventMs_ = 0;
    std::vector<Device> devices_;
    std::map<int, size_t> listeners_;  // listening socket -> device
    std::map<int, Connection> connections_;
    Counts counts_;
};

bool Farm::start(int devices, int channels, int eventMs, const std::vector<std::string> &uris) {
    eventMs_ = eventMs;
    std::mt19937 random(7);
    for (int n = 0; n < devices; ++n) {
        Device d;
        const std::string host = "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        uint16_t port = 0;
        d.listener = listenOn(host, &port);
        if (d.listener < 0)
            return false;
        d.view.base = "http://" + host + ":" + std::to_string(port);
        for (int c = 0; c < channels; ++c)
            d.view.streamUris.push_back(uris[static_cast<size_t>(n * channels + c) % uris.size()]);
        if (eventMs > 0)
            d.nextEventMs = nowMs() + static_cast<int64_t>(random() % static_cast<unsigned>(eventMs)) + 1;
        listeners_[d.listener] = devices_.size();
        watch(epoll_, d.listener, EPOLLIN, EPOLL_CTL_ADD);
        std::printf("DEVICE %s %u\n", host.c_str(), port);
        devices_.push_back(std::move(d));
    }
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    watch(epoll_, 0, EPOLLIN, EPOLL_CTL_ADD);
    std::printf("READY\n");
    std::fflush(stdout);
    return true;
}

void Farm::accept(size_t device) {
    const int listener = devices_[device].listener;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0)
            return;
        connections_[fd].device = device;
        watch(epoll_, fd, EPOLLIN, EPOLL_CTL_ADD);
    }
}

void Farm::close(int fd) {
    ::close(fd);
    connections_.erase(fd);
}

// Sends what the socket takes; the rest on EPOLLOUT; closes once all is out.
void Farm::answer(int fd, Connection &c, const std::string &reply) {
    c.out += reply;
    c.heldUntilMs = -1;
    while (!c.out.empty()) {
        const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        c.out.erase(0, static_cast<size_t>(n));
    }
    if (c.out.empty())
        close(fd);
    else
        watch(epoll_, fd, EPOLLOUT, EPOLL_CTL_MOD);
}

void Farm::readFrom(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    Connection &c = it->second;
    if (!c.out.empty()) {
        answer(fd, c, std::string());
        return;
    }
    char chunk[16384];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
        close(fd);
        return;
    }
    c.in.append(chunk, static_cast<size_t>(got));
    const size_t headEnd = c.in.find("\r\n\r\n");
    if (headEnd == std::string::npos || c.heldUntilMs >= 0)
        return;
    const size_t lengthAt = c.in.find("Content-Length:");
    const size_t length = lengthAt < headEnd ? std::strtoul(c.in.c_str() + lengthAt + 15, nullptr, 10) : 0;
    if (c.in.size() < headEnd + 4 + length)
        return;
    const std::string body = c.in.substr(headEnd + 4, length);
    const std::string operation = devicefarm::operationOf(body);
    ++counts_.requests;
    if (operation == "PullMessages") {
        c.heldUntilMs = nowMs() + 1000 * devicefarm::pullTimeoutOf(body, 10);
        return;
    }
    answer(fd, c, devicefarm::replyTo(devices_[c.device].view, operation, body, std::time(nullptr)));
}

// Pulls whose time ran out, and pulls of devices whose event is due.
void Farm::tick() {
    const int64_t now = nowMs();
    std::vector<int> due;
    for (auto &entry : connections_) {
        Connection &c = entry.second;
        Device &d = devices_[c.device];
        if (c.heldUntilMs < 0)
            continue;
        if (d.nextEventMs > 0 && d.nextEventMs <= now) {
            d.nextEventMs += eventMs_;
            d.raised = !d.raised;
            ++counts_.events;
            ++counts_.pulls;
            c.in.clear();
            c.heldUntilMs = -1;
            c.out = devicefarm::pullReply(std::time(nullptr), 0, d.raised);
            due.push_back(entry.first);
        } else if (c.heldUntilMs <= now) {
            ++counts_.pulls;
            c.heldUntilMs = -1;
            c.out = devicefarm::pullReply(std::time(nullptr));
            due.push_back(entry.first);
        }
    }
    for (int fd : due)
        answer(fd, connections_[fd], std::string());
}

void Farm::run() {
    std::string commands;
    for (;;) {
        epoll_event events[256];
        const int n = epoll_wait(epoll_, events, 256, 20);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == 0) {
                char chunk[256];
                const ssize_t got = ::read(0, chunk, sizeof chunk);
                if (got == 0)
                    return;
                if (got > 0)
                    commands.append(chunk, static_cast<size_t>(got));
                size_t end;
                while ((end = commands.find('\n')) != std::string::npos) {
                    if (commands.compare(0, end, "count") == 0) {
                        size_t held = 0;
                        for (const auto &entry : connections_)
                            held += entry.second.heldUntilMs >= 0 ? 1 : 0;
                        std::printf("requests %llu pulls %llu events %llu held %zu open %zu\n", counts_.requests,
                                    counts_.pulls, counts_.events, held, connections_.size());
                        std::fflush(stdout);
                    }
                    commands.erase(0, end + 1);
                }
            } else if (listeners_.count(fd) != 0) {
                accept(listeners_[fd]);
            } else {
                readFrom(fd);
            }
        }
        tick();
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_device_farm DEVICES CHANNELS EVENT_MS URI[,URI...]\n");
        return 2;
    }
    benchlimits::raiseFileLimit();
    std::vector<std::string> uris;
    std::istringstream list(argv[4]);
    std::string uri;
    while (std::getline(list, uri, ','))
        uris.push_back(uri);
    Farm farm;
    if (uris.empty() || !farm.start(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), uris)) {
        std::fprintf(stderr, "bench_device_farm: could not start\n");
        return 1;
    }
    farm.run();
    return 0;
}
