// bench_rtsp_receive's reference and its servers: replay servers
// (bench_replay_server, views spread over them in turn) and the bare floor,
// a child process with one epoll thread that SETUPs and PLAYs every view
// and then only recv()s and throws the bytes away. Everything here runs on
// the bench's main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ReceiveProcesses.h"

namespace receivebench {

// The floor's child: views connections, connection i to ports[i % count].
// "mark" on stdin prints the bytes read so far; the end of stdin ends it.
int floorMain(const std::vector<int> &ports, int views);

// Replay servers of one clip, each a child process.
class ServerSet {
public:
    bool start(const std::string &clip, int count, int pinCpu);  // pinCpu < 0: not pinned
    const std::vector<int> &ports() const { return ports_; }
    std::string portList() const;                  // "P1,P2,..."
    std::vector<std::string> uris() const;         // rtsp://127.0.0.1:P/clip each
    double cpu() const;                            // their CPU seconds, summed
    Served count();                                // summed
    void pause();
    // Every session and listening socket closed; then listening again (and
    // sending): the CLOCK_MONOTONIC microseconds at which the last server
    // listened again, 0 when one did not answer.
    void close();
    long long reopen();
    std::vector<pid_t> pids() const;

private:
    std::vector<std::unique_ptr<Child>> servers_;
    std::vector<int> ports_;
};

// The floor's child, connected and reading (READY), and its servers.
struct FloorRun {
    ServerSet servers;
    Child floor;
    // pinFrom >= 0: the servers on CPU pinFrom, the floor on pinFrom + 1.
    bool start(const char *self, const std::string &clip, int views, int serverCount, int pinFrom);
    unsigned long long mark();  // bytes read so far
};

}  // namespace receivebench
