#include "FakeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

FakeServer::FakeServer(Session session, const char *address127) : session_(std::move(session)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, address127, &address.sin_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127)
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, whatever was asked
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeServer::~FakeServer() {
    stopping_.store(true);
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto &t : workers_)
        t.join();
    for (int fd : connections_)
        ::close(fd);
}

void FakeServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { session_(fd); ::shutdown(fd, SHUT_RDWR); });
    }
}

std::string readRequest(int fd, int timeoutMs) {
    std::string buffer;
    size_t bodyNeeded = std::string::npos;
    size_t headEnd = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                headEnd += 4;
                const std::string length = headerOf(buffer.substr(0, headEnd), "Content-Length");
                bodyNeeded = length.empty() ? 0 : std::stoul(length);
            }
        }
        if (headEnd != std::string::npos && buffer.size() >= headEnd + bodyNeeded)
            return buffer.substr(0, headEnd + bodyNeeded);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::string();
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::string();
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool sendAll(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string headerOf(const std::string &message, const std::string &name) {
    size_t pos = 0;
    while ((pos = message.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (message.size() - pos > name.size() && strncasecmp(message.c_str() + pos, name.c_str(), name.size()) == 0 &&
            message[pos + name.size()] == ':') {
            size_t start = pos + name.size() + 1;
            while (start < message.size() && message[start] == ' ')
                ++start;
            return message.substr(start, message.find("\r\n", start) - start);
        }
    }
    return std::string();
}
