#include "Emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char **environ;

namespace peers {
namespace {

constexpr int kReadyTimeoutMs = 20000;
constexpr int kControlTimeoutMs = 5000;

// Reads lines from fd until one starts with "READY " or the time runs out.
std::string readReadyLine(int fd) {
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line.rfind("READY ", 0) == 0)
                return line;
        }
    }
    return {};
}

}  // namespace

std::string emulatorScript() { return KVEX_EMULATOR_SCRIPT; }

Emulator::Emulator(const std::vector<std::string> &cameras, const std::vector<std::string> &options) {
    std::vector<std::string> args = {"/usr/bin/python3", emulatorScript(), "--lifetime", "600"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string &camera : cameras) {
        args.push_back("--camera");
        args.push_back(camera);
    }
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    const std::string line = readReadyLine(out[0]);
    close(out[0]);  // the emulator prints nothing more on stdout
    const std::string key = "\"control\": \"http://127.0.0.1:";
    const size_t at = line.find(key);
    if (at != std::string::npos)
        controlPort_ = std::atoi(line.c_str() + at + key.size());
    if (controlPort_ == 0)
        stop();
}

Emulator::~Emulator() { stop(); }

void Emulator::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            controlPort_ = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    controlPort_ = 0;
}

std::string Emulator::request(const std::string &method, const std::string &pathAndQuery,
                              int *status) const {
    *status = 0;
    if (controlPort_ == 0)
        return {};
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    timeval timeout{kControlTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(controlPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string text = method + " " + pathAndQuery +
                                 " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
            char chunk[8192];
            ssize_t n;
            while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
                reply.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    if (reply.rfind("HTTP/", 0) != 0)
        return {};
    *status = std::atoi(reply.c_str() + reply.find(' ') + 1);
    const size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

std::map<std::string, std::string> Emulator::state(const std::string &camera) const {
    int status;
    const std::string body = request("GET", "/state?format=lines&camera=" + camera, &status);
    std::map<std::string, std::string> values;
    if (status != 200)
        return values;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

double Emulator::number(const std::string &camera, const std::string &key) const {
    const auto values = state(camera);
    const auto it = values.find(key);
    return it == values.end() ? -1e300 : std::strtod(it->second.c_str(), nullptr);
}

bool Emulator::post(const std::string &pathAndQuery) const {
    int status;
    request("POST", pathAndQuery, &status);
    return status == 200;
}

}  // namespace peers
