// A TCP server for tests, bound to a loopback address (127.0.0.1 unless
// given) on a free port: each accepted
// connection runs the test's session function on a thread of its own.
// The destructor closes the listening socket and every connection and joins
// all threads.
#ifndef ONVIF_OPEN_TEST_FAKE_SERVER_H
#define ONVIF_OPEN_TEST_FAKE_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeServer {
public:
    using Session = std::function<void(int fd)>;
    explicit FakeServer(Session session, const char *address = "127.0.0.1");
    ~FakeServer();
    uint16_t port() const { return port_; }
    bool stopping() const { return stopping_.load(); }
    // Away: connections are no longer accepted and the listener's queue is
    // filled, so that a new connect gets no answer (its SYN is dropped);
    // back: the queue is emptied and accepting goes on.
    void setAway(bool away);

private:
    void acceptLoop();
    Session session_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> away_{false};
    std::vector<int> fillers_;  // the test thread's only
    std::thread acceptor_;
    // A connection's thread; once done it is joined and its socket closed
    // at the next accept (a 32-bit process runs out of room for the
    // stacks of threads that ended but were never joined).
    struct Worker {
        int fd;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap();
    std::mutex mutex_;  // guards workers_
    std::vector<Worker> workers_;
};

// A listener on 127.0.0.1 that never accepts, its queue filled by
// connections of its own: a connect to it gets no answer (its SYN is
// dropped) until the listener is gone.
class FullListener {
public:
    FullListener();
    ~FullListener();
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// Reads one request (head, and a body of its Content-Length); empty when the
// peer closed or nothing came within timeoutMs.
std::string readRequest(int fd, int timeoutMs = 5000);
bool sendAll(int fd, const std::string &bytes);
// The value of a header in a request or response head, or empty.
std::string headerOf(const std::string &message, const std::string &name);

// UDP on the loopback, for the RTP-over-UDP tests: a non-blocking socket
// bound to 127.0.0.1 (127.0.0.2 with otherAddress) on a free port, its port
// in *port; -1 on failure.
int udpSocket(bool otherAddress, uint16_t *port);
// Sends one datagram to 127.0.0.1:port.
void sendDatagram(int fd, uint16_t port, const char *bytes, size_t size);
// One datagram without waiting: its size, or -1 when none is there.
long receiveDatagram(int fd, void *buffer, size_t size);
void closeSocket(int fd);

#endif
