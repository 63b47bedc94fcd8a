// A cheap RTSP replay server for bench_rtsp_receive: one epoll thread that
// serves any number of sessions the same H.264 clip (an Annex-B file that
// FFmpeg encoded), packetised once at start (RFC 6184: single NAL units and
// FU-A, 1400-byte payloads; one access unit per picture, all its slices) and sent RTP interleaved at 25 frames per
// second, each session with its own sequence numbers and timestamps from
// its PLAY on, the clip looping. No authentication. A session whose socket
// cannot take a whole frame skips it (counted).
//
// Binds 127.0.0.1 only. Prints "PORT n" when ready. Commands on stdin, one
// a line: "count" prints "served FRAMES skipped FRAMES sessions N bytes B"
// (B: every byte the sockets took, RTSP replies and interleaved RTP);
// "pause" stops sending (the counts stay); "hangup" closes every session
// (a client then sees the end of its stream); "close" closes every session
// and the listening socket too (a client's connect is then refused), "open"
// listens again on the same port, sends again if paused, and prints "OPEN
// US" (CLOCK_MONOTONIC in microseconds, as it listens again); "quit" ends,
// and so does the end of stdin.
//
// Usage: bench_replay_server CLIP.h264
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileLimit.h"

namespace {

constexpr size_t kPayloadBytes = 1400;
constexpr uint32_t kTicksPerFrame = 90000 / 25;
constexpr int kFrameMs = 40;

struct Frame {
    std::string bytes;                // interleaved packets, back to back
    std::vector<size_t> headerAt;     // offset of each RTP header in bytes
};

std::string base64(const std::string &in) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i + 1 == in.size()) {
        const uint32_t v = uint8_t(in[i]) << 16;
        out += std::string{table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += std::string{table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

std::vector<std::string> nalUnits(const std::string &annexB) {
    std::vector<std::string> nals;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= annexB.size()) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && annexB[end - 1] == 0)
                    --end;
                nals.push_back(annexB.substr(start, end - start));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < annexB.size())
        nals.push_back(annexB.substr(start));
    return nals;
}

void addPacket(Frame &frame, const std::string &payload, bool marker) {
    const uint16_t size = static_cast<uint16_t>(12 + payload.size());
    frame.bytes += std::string{'$', 0, static_cast<char>(size >> 8), static_cast<char>(size)};
    frame.headerAt.push_back(frame.bytes.size());
    frame.bytes += std::string{'\x80', static_cast<char>((marker ? 0x80 : 0) | 96), 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    frame.bytes += payload;
}

// Frames of the clip: a picture starts at a slice whose first_mb_in_slice
// is 0 (ue(v) 0 is the single bit 1) or at the first non-VCL unit after
// slices; parameter sets and SEI go with the picture after them.
void addFrame(std::vector<Frame> &frames, const std::vector<std::string> &units) {
    Frame frame;
    for (size_t n = 0; n < units.size(); ++n) {
        const std::string &unit = units[n];
        const bool last = n + 1 == units.size();
        if (unit.size() <= kPayloadBytes) {
            addPacket(frame, unit, last);
            continue;
        }
        const char indicator = static_cast<char>((unit[0] & 0xe0) | 28);
        for (size_t at = 1; at < unit.size(); at += kPayloadBytes) {
            const bool first = at == 1, end = at + kPayloadBytes >= unit.size();
            const char header = static_cast<char>((first ? 0x80 : 0) | (end ? 0x40 : 0) | (unit[0] & 0x1f));
            addPacket(frame, std::string{indicator, header} + unit.substr(at, kPayloadBytes), last && end);
        }
    }
    frames.push_back(std::move(frame));
}

std::vector<Frame> packetise(const std::vector<std::string> &nals, std::string *sps, std::string *pps) {
    std::vector<Frame> frames;
    std::vector<std::string> pending;
    bool haveSlice = false;
    for (const std::string &nal : nals) {
        if (nal.size() < 2)
            continue;
        const int type = nal[0] & 0x1f;
        if (type == 7)
            *sps = nal;
        if (type == 8)
            *pps = nal;
        if (type == 9)
            continue;  // access unit delimiter
        const bool slice = type == 1 || type == 5;
        const bool startsPicture = slice && (static_cast<uint8_t>(nal[1]) & 0x80) != 0;
        if (haveSlice && (!slice || startsPicture)) {
            addFrame(frames, pending);
            pending.clear();
            haveSlice = false;
        }
        pending.push_back(nal);
        haveSlice = haveSlice || slice;
    }
    if (haveSlice)
        addFrame(frames, pending);
    return frames;
}

struct Session {
    int fd = -1;
    std::string in;
    std::string out;     // what the socket did not take yet
    bool playing = false;
    size_t next = 0;     // clip frame
    uint16_t seq = 0;
    uint32_t ts = 0;
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Sends what the socket takes of s.out; returns how many bytes that was.
unsigned long long flush(Session &s) {
    unsigned long long sent = 0;
    while (!s.out.empty()) {
        const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        s.out.erase(0, static_cast<size_t>(n));
        sent += static_cast<unsigned long long>(n);
    }
    return sent;
}

std::string header(const std::string &request, const char *name) {
    std::string lower = request;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string key = std::string("\r\n") + name + ":";
    const size_t at = lower.find(key);
    if (at == std::string::npos)
        return std::string();
    size_t begin = at + key.size();
    while (begin < request.size() && request[begin] == ' ')
        ++begin;
    return request.substr(begin, request.find("\r\n", begin) - begin);
}

// A non-blocking listening socket at address (its port 0: a free one); -1
// when it cannot bind.
int listenOn(const sockaddr_in *address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(address), sizeof *address) != 0 || ::listen(fd, 4096) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_replay_server CLIP.h264\n");
        return 2;
    }
    benchlimits::raiseFileLimit();
    std::ifstream file(argv[1], std::ios::binary);
    const std::string clip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string sps, pps;
    const std::vector<Frame> frames = packetise(nalUnits(clip), &sps, &pps);
    if (frames.empty() || sps.empty() || pps.empty()) {
        std::fprintf(stderr, "bench_replay_server: no H.264 frames in %s\n", argv[1]);
        return 1;
    }
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=replay\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                            "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
                            base64(sps) + "," + base64(pps) + "\r\na=control:track1\r\n";

    int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int listener = listenOn(&address);
    if (listener < 0)
        return 1;
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);

    const int epoll = epoll_create1(0);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    itimerspec period{};
    period.it_interval.tv_nsec = kFrameMs * 1000000L;
    period.it_value.tv_nsec = kFrameMs * 1000000L;
    timerfd_settime(timer, 0, &period, nullptr);
    setNonBlocking(0);
    for (int fd : {listener, timer, 0}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
    }
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::map<int, std::unique_ptr<Session>> sessions;
    unsigned long long served = 0, skipped = 0, bytes = 0;
    bool paused = false;
    std::string commands;
    std::string scratch;
    for (;;) {
        epoll_event events[256];
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    const int c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (c < 0)
                        break;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto s = std::make_unique<Session>();
                    s->fd = c;
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = c;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, c, &e);
                    sessions[c] = std::move(s);
                }
            } else if (fd == 0) {
                char chunk[256];
                const ssize_t got = ::read(0, chunk, sizeof chunk);
                if (got == 0)
                    return 0;
                if (got > 0)
                    commands.append(chunk, static_cast<size_t>(got));
                size_t end;
                while ((end = commands.find('\n')) != std::string::npos) {
                    const std::string command = commands.substr(0, end);
                    commands.erase(0, end + 1);
                    if (command == "count") {
                        std::printf("served %llu skipped %llu sessions %zu bytes %llu\n", served, skipped,
                                    sessions.size(), bytes);
                    } else if (command == "pause") {
                        paused = true;
                    } else if (command == "hangup" || command == "close") {
                        for (auto &entry : sessions)
                            ::close(entry.first);
                        sessions.clear();
                        if (command == "close" && listener >= 0) {
                            ::close(listener);
                            listener = -1;
                        }
                    } else if (command == "open") {
                        if (listener < 0 && (listener = listenOn(&address)) >= 0) {
                            epoll_event e{};
                            e.events = EPOLLIN;
                            e.data.fd = listener;
                            epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &e);
                        }
                        paused = false;
                        timespec now{};
                        clock_gettime(CLOCK_MONOTONIC, &now);
                        std::printf("OPEN %lld\n", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
                    } else if (command == "quit") {
                        return 0;
                    }
                    std::fflush(stdout);
                }
            } else if (fd == timer) {
                uint64_t expirations = 0;
                if (::read(timer, &expirations, sizeof expirations) < 0 || paused)
                    continue;
                for (auto &entry : sessions) {
                    Session &s = *entry.second;
                    if (!s.playing)
                        continue;
                    bytes += flush(s);
                    const Frame &frame = frames[s.next];
                    s.next = (s.next + 1) % frames.size();
                    if (!s.out.empty()) {
                        ++skipped;  // the socket still holds the last one
                        continue;
                    }
                    scratch = frame.bytes;
                    for (size_t at : frame.headerAt) {
                        scratch[at + 2] = static_cast<char>(s.seq >> 8);
                        scratch[at + 3] = static_cast<char>(s.seq);
                        ++s.seq;
                        for (int b = 0; b < 4; ++b)
                            scratch[at + 4 + static_cast<size_t>(b)] = static_cast<char>(s.ts >> (24 - 8 * b));
                    }
                    s.ts += kTicksPerFrame;
                    s.out = scratch;
                    bytes += flush(s);
                    ++served;
                }
            } else {
                auto it = sessions.find(fd);
                if (it == sessions.end())
                    continue;
                Session &s = *it->second;
                char chunk[4096];
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    ::close(fd);
                    sessions.erase(it);
                    continue;
                }
                s.in.append(chunk, static_cast<size_t>(got));
                size_t end;
                while ((end = s.in.find("\r\n\r\n")) != std::string::npos) {
                    const std::string request = s.in.substr(0, end + 4);
                    s.in.erase(0, end + 4);
                    const std::string method = request.substr(0, request.find(' '));
                    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + header(request, "cseq") + "\r\n";
                    if (method == "DESCRIBE")
                        reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                                 "\r\n\r\n" + sdp;
                    else if (method == "SETUP")
                        reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 1;timeout=60\r\n\r\n";
                    else if (method == "OPTIONS")
                        reply += "Public: DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
                    else
                        reply += "Session: 1\r\n\r\n";
                    s.out += reply;
                    bytes += flush(s);
                    if (method == "PLAY")
                        s.playing = true;
                    if (method == "TEARDOWN")
                        s.playing = false;
                }
            }
        }
    }
}
