// bench_rtsp_receive's child processes: the replay servers, the floor, the
// peer clients (GStreamer's script, FFmpeg), and what /proc says of them.
// Every process is started with posix_spawn, known by its pid, and ended
// and reaped by it. The bench's own pipes are close-on-exec, so a peer
// never holds a server's stdin: when the bench dies, each server sees the
// end of its stdin and quits, and the peers then see their streams end.
// Everything here runs on the bench's main thread.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace receivebench {

// utime + stime of a process from /proc/PID/stat, in seconds; user, when
// given, gets utime alone. 0 for a process that is gone.
double cpuOf(pid_t pid, double *user = nullptr);

// cpuOf for each thread of a process (/proc/PID/task), by thread id.
std::map<pid_t, double> threadCpuOf(pid_t pid);

// VmRSS (MB) and Threads of a process, added to *rssMb and *threads.
void addStatusOf(pid_t pid, double *rssMb, int *threads);

// Pss (MB) of a process from /proc/PID/smaps_rollup, added to *pssMb: its
// resident pages, each shared page split among the processes that map it.
void addPssOf(pid_t pid, double *pssMb);

// A process (0: this one) kept on one CPU; cpu < 0 leaves it where it is.
void pinTo(pid_t pid, int cpu);

// Whether a child has ended (a zombie not reaped yet, or gone).
bool hasEnded(pid_t pid);

// Ends processes by pid: waits up to graceSeconds for them to end by
// themselves, then sends SIGTERM twice a second apart (FFmpeg's first
// SIGTERM does not interrupt a blocked read; its second does), then
// SIGKILL; reaps every one. Returns how many ended by themselves with exit
// status 0.
int endProcesses(const std::vector<pid_t> &pids, double graceSeconds);

// A child process with its stdin and stdout on pipes (stderr inherited).
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { end(0.5); }
    bool start(const std::vector<std::string> &args);
    void closeInput();  // closes its stdin (once): a child that reads it sees its end
    // Closes its stdin, then endProcesses with that grace; once.
    void end(double graceSeconds);
    // One line of its stdout; empty at its end, or when none came within
    // timeoutMs (< 0: waits as long as it takes).
    std::string line(int timeoutMs = -1);
    void say(const char *command);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    FILE *in_ = nullptr;  // the child's stdin
    int out_ = -1;        // the child's stdout
    std::string pending_; // read from out_, not yet returned by line()
};

// A child process with stdin and stdout on /dev/null and stderr into
// logPath; -1 when it could not start.
pid_t spawnQuiet(const std::vector<std::string> &args, const std::string &logPath);

// The replay server (bench_replay_server) as its client sees it.
struct Served {
    unsigned long long served = 0, skipped = 0, bytes = 0;
};
int startServer(Child &server, const std::string &clip);  // its port; 0 when it did not start
Served countOf(Child &server);

}  // namespace receivebench
