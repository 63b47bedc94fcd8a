#include "ReceiveProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char **environ;

namespace receivebench {

namespace {

// utime + stime from a stat file of /proc.
double cpuOfStat(const std::string &path, double *user) {
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (user != nullptr)
        *user = 0;
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (user != nullptr)
        *user = static_cast<double>(utime) / tick;
    return static_cast<double>(utime + stime) / tick;
}

}  // namespace

double cpuOf(pid_t pid, double *user) { return cpuOfStat("/proc/" + std::to_string(pid) + "/stat", user); }

std::map<pid_t, double> threadCpuOf(pid_t pid) {
    std::map<pid_t, double> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return out;
    while (const dirent *entry = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0)
            out[tid] = cpuOfStat(tasks + "/" + entry->d_name + "/stat", nullptr);
    }
    closedir(dir);
    return out;
}

void addStatusOf(pid_t pid, double *rssMb, int *threads) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            *rssMb += std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("Threads:", 0) == 0)
            *threads += std::atoi(line.c_str() + 8);
    }
}

void addPssOf(pid_t pid, double *pssMb) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0)
            *pssMb += std::atof(line.c_str() + 4) / 1024.0;
}

void pinTo(pid_t pid, int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

namespace {

// Reaps those of pids (still to reap: alive[i]) that have ended, until none
// is left or the deadline passes.
void reapUntil(const std::vector<pid_t> &pids, std::vector<bool> &alive, int *cleanExits,
               std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        bool any = false;
        for (size_t i = 0; i < pids.size(); ++i) {
            if (!alive[i])
                continue;
            int status = 0;
            const pid_t got = waitpid(pids[i], &status, WNOHANG);
            if (got == pids[i] || (got < 0 && errno == ECHILD)) {
                alive[i] = false;
                if (got == pids[i] && cleanExits != nullptr && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    ++*cleanExits;
            } else {
                any = true;
            }
        }
        if (!any || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void signalAlive(const std::vector<pid_t> &pids, const std::vector<bool> &alive, int signal) {
    for (size_t i = 0; i < pids.size(); ++i)
        if (alive[i])
            kill(pids[i], signal);
}

}  // namespace

int endProcesses(const std::vector<pid_t> &pids, double graceSeconds) {
    std::vector<bool> alive(pids.size());
    for (size_t i = 0; i < pids.size(); ++i)
        alive[i] = pids[i] > 0;
    int clean = 0;
    const auto after = [](double seconds) {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    reapUntil(pids, alive, &clean, after(graceSeconds));
    for (int round = 0; round < 2; ++round) {
        signalAlive(pids, alive, SIGTERM);
        reapUntil(pids, alive, nullptr, after(1.0));
    }
    signalAlive(pids, alive, SIGKILL);
    for (size_t i = 0; i < pids.size(); ++i)
        if (alive[i])
            waitpid(pids[i], nullptr, 0);
    return clean;
}

bool Child::start(const std::vector<std::string> &args) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    // dup2 clears close-on-exec on the child's 0 and 1 only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    in_ = fdopen(toChild[1], "w");
    out_ = fromChild[0];
    return in_ != nullptr;
}

std::string Child::line(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string out = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            return out;
        }
        if (out_ < 0)
            return std::string();
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::string();
            wait = static_cast<int>(left.count());
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got <= 0) {
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        pending_.append(chunk, static_cast<size_t>(got));
    }
}

void Child::say(const char *command) {
    if (in_ == nullptr)
        return;
    std::fprintf(in_, "%s\n", command);
    std::fflush(in_);
}

void Child::closeInput() {
    if (in_)
        fclose(in_);
    in_ = nullptr;
}

void Child::end(double graceSeconds) {
    closeInput();
    if (pid_ > 0)
        endProcesses({pid_}, graceSeconds);
    pid_ = -1;
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

pid_t spawnQuiet(const std::vector<std::string> &args, const std::string &logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int startServer(Child &server, const std::string &clip) {
    if (!server.start({KVEX_REPLAY_SERVER, clip}))
        return 0;
    int port = 0;
    std::sscanf(server.line().c_str(), "PORT %d", &port);
    return port;
}

Served countOf(Child &server) {
    server.say("count");
    Served s;
    unsigned sessions = 0;
    std::sscanf(server.line().c_str(), "served %llu skipped %llu sessions %u bytes %llu", &s.served, &s.skipped,
                &sessions, &s.bytes);
    return s;
}

}  // namespace receivebench
