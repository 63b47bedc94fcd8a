/*
 * Gives tests real sockets on the loopback network. A FakeServer has one thread that accepts
 * connections and one more per connection, which runs the session; finished ones are joined and
 * closed on the next accept or in the destructor. The HTTP helpers read and write whole messages
 * on such a connection. FullListener and the datagram functions stand apart: a port whose queue is
 * filled and never accepted from, and plain UDP sockets.
 */
#include "FakeServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>

// The few calls that differ between Winsock (the Windows build, run under
// Wine) and POSIX sockets.
namespace {
#ifdef _WIN32
constexpr int kShutBoth = SD_BOTH;
constexpr int kNoSignal = 0;
int pollOne(int fd, int timeoutMs) {
    WSAPOLLFD p{static_cast<SOCKET>(fd), POLLIN, 0};
    return ::WSAPoll(&p, 1, timeoutMs);
}
void closeNative(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
void setNonBlocking(int fd) {
    u_long on = 1;
    ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}
int caseCompare(const char *a, const char *b, size_t n) { return _strnicmp(a, b, n); }
// Meant for a function-local static, which C++ constructs once even if several threads arrive
// together.
struct WinsockUp {
    WinsockUp() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
#else
constexpr int kShutBoth = SHUT_RDWR;
// Without this flag, sending to a client that has hung up raises SIGPIPE, which by default ends
// the whole test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
int pollOne(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs);
}
void closeNative(int fd) { ::close(fd); }
// Reads the flags first so that the others stay set.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
int caseCompare(const char *a, const char *b, size_t n) { return strncasecmp(a, b, n); }
// Empty, so the same static line compiles on both platforms.
struct WinsockUp {};
#endif
}  // namespace

FakeServer::FakeServer(Session session, const char *address127) : session_(std::move(session)) {
    static WinsockUp winsock;  // Winsock started once, before the first socket
    (void)winsock;
    listener_ = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one);
    // The port stays zero, so the system picks a free one; getsockname() below reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, address127, &address.sin_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127)
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, whatever was asked
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = static_cast<socklen_t>(sizeof address);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, as the thread uses the listener at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The acceptor is joined first so that no worker can be added; then the
// connections are shut down, which wakes sessions blocked in a read. Each socket is closed only
// after its thread has ended, so its number cannot be reused under a running session.
FakeServer::~FakeServer() {
    for (int fd : fillers_)
        closeNative(fd);
    stopping_.store(true);
    ::shutdown(listener_, kShutBoth);
    acceptor_.join();
    closeNative(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker &w : workers_)
        ::shutdown(w.fd, kShutBoth);
    for (Worker &w : workers_) {
        w.thread.join();
        closeNative(w.fd);
    }
}

// The caller must hold mutex_. The join is short, because a worker sets done as its last step.
void FakeServer::reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        closeNative(it->fd);
        it = workers_.erase(it);
    }
}

// While away, nothing is accepted and the fillers occupy the queue, so a new connect is left
// waiting. fillers_ has no lock: do not call this from two threads at once or during destruction.
void FakeServer::setAway(bool away) {
    if (away) {
        away_.store(true);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        for (int i = 0; i < 24; ++i) {  // more than the queue of 16 holds
            const int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
            // A blocking connect would hang here once the queue is full.
            setNonBlocking(fd);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers_.push_back(fd);
        }
        return;
    }
    // The fillers are closed before accepting resumes. Those still queued are then accepted as
    // connections that end without a request.
    for (int fd : fillers_)
        closeNative(fd);
    fillers_.clear();
    away_.store(false);
}

void FakeServer::acceptLoop() {
    while (!stopping_.load()) {
        if (away_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // The short wait lets the loop notice stopping_ and away_ without a new connection.
        if (pollOne(listener_, 50) <= 0)
            continue;
        const int fd = static_cast<int>(::accept(listener_, nullptr, nullptr));
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        reap();
        // Shared by the thread and its Worker entry, so the flag stays valid when the vector moves
        // its entries.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back(Worker{fd, std::thread([this, fd, done] {
                                      // The worker only shuts the connection down, which tells the
                                      // client it is over. Closing is left to reap() or the
                                      // destructor, so it happens once.
                                      session_(fd);
                                      ::shutdown(fd, kShutBoth);
                                      done->store(true);
                                  }),
                                  done});
    }
}

// Returns the head and body of one request, or an empty string on timeout, error or a close before
// it is complete. The timeout applies to each wait for data, not to the whole request.
std::string readRequest(int fd, int timeoutMs) {
    std::string buffer;
    size_t bodyNeeded = std::string::npos;
    size_t headEnd = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos) {
            // Searches the whole buffer again, so a blank line split over two chunks is found.
            headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                headEnd += 4;
                const std::string length = headerOf(buffer.substr(0, headEnd), "Content-Length");
                bodyNeeded = length.empty() ? 0 : std::stoul(length);
            }
        }
        // With a head of 120 bytes and Content-Length 30, this waits for 150 bytes; anything after
        // them is dropped.
        if (headEnd != std::string::npos && buffer.size() >= headEnd + bodyNeeded)
            return buffer.substr(0, headEnd + bodyNeeded);
        if (pollOne(fd, timeoutMs) <= 0)
            return std::string();
        char chunk[4096];
        const int n = static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
        if (n <= 0)
            return std::string();
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// One send may take only part of the data, so it repeats with the rest. False means the connection
// failed, perhaps after some bytes went out.
bool sendAll(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = static_cast<int>(::send(fd, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kNoSignal));
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string headerOf(const std::string &message, const std::string &name) {
    size_t pos = 0;
    // Starts after the first line end, so the request or status line is never taken for a header.
    while ((pos = message.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        // The size check keeps the colon's index inside the message. The colon itself prevents
        // "Content" from matching "Content-Length".
        if (message.size() - pos > name.size() && caseCompare(message.c_str() + pos, name.c_str(), name.size()) == 0 &&
            message[pos + name.size()] == ':') {
            size_t start = pos + name.size() + 1;
            while (start < message.size() && message[start] == ' ')
                ++start;
            return message.substr(start, message.find("\r\n", start) - start);
        }
    }
    return std::string();
}

void closeSocket(int fd) { closeNative(fd); }

FullListener::FullListener() {
    static WinsockUp winsock;
    (void)winsock;
    listener_ = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = static_cast<socklen_t>(sizeof address);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // A queue of no length still holds one or two: fill it.
    for (int i = 0; i < 4; ++i) {
        const int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
        // These connects may never complete, so they must not block.
        setNonBlocking(fd);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers_.push_back(fd);
    }
    pollOne(listener_, 100);  // the handshakes of the queued ones are done
}

FullListener::~FullListener() {
    for (int fd : fillers_)
        closeNative(fd);
    closeNative(listener_);
}

// The caller owns the socket and closes it with closeSocket(). On -1, port is left untouched.
int udpSocket(bool otherAddress, uint16_t *port) {
    static WinsockUp winsock;
    (void)winsock;
    const int fd = static_cast<int>(::socket(AF_INET, SOCK_DGRAM, 0));
    if (fd < 0)
        return -1;
    setNonBlocking(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The sum is made in host byte order, before htonl(), and gives 127.0.0.2.
    address.sin_addr.s_addr = htonl(otherAddress ? INADDR_LOOPBACK + 1 : INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

void sendDatagram(int fd, uint16_t port, const char *bytes, size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, bytes, static_cast<int>(size), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Takes one datagram. On a socket from udpSocket() it returns -1 at once when none is waiting, so
// callers must poll or retry.
long receiveDatagram(int fd, void *buffer, size_t size) {
    return static_cast<long>(::recv(fd, static_cast<char *>(buffer), static_cast<int>(size), 0));
}
