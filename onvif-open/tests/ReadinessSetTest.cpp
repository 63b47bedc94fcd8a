// A loop's readiness set on socket pairs, on a context the test runs
// itself: a connection that spends its read budget is served again with no
// new bytes coming, a connection forgotten by another's call in the same
// turn is not called, and the loop ends once nothing is watched.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/ReadinessSet.h"

#if defined(__linux__)
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace onvifopen;

#if defined(__linux__)
namespace {

struct Pair {
    int reader = -1;
    int writer = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
            reader = fds[0];
            writer = fds[1];
        }
    }
    ~Pair() {
        if (reader >= 0)
            ::close(reader);
        if (writer >= 0)
            ::close(writer);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

// Reads one budget of bytes a call, as a stream reads its four buffers.
class Reader final : public ReadReady {
public:
    Reader(ReadinessSet &set, int fd, size_t budget) : set_(set), fd_(fd), budget_(budget) {}
    bool readReady() override {
        ++calls;
        if (onCall)
            onCall();
        std::vector<char> buffer(budget_);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0)
            read += static_cast<size_t>(n);
        if (read >= wanted && token != 0) {
            set_.forget(token, fd_);
            token = 0;
            return false;
        }
        return n == static_cast<ssize_t>(budget_);  // a full read: bytes may be left
    }
    ReadinessSet::Token token = 0;
    size_t read = 0;
    size_t wanted = SIZE_MAX;
    int calls = 0;
    std::function<void()> onCall;

private:
    ReadinessSet &set_;
    int fd_;
    size_t budget_;
};

}  // namespace

TEST(ReadinessSet, ServesWhatABudgetLeftWithNoNewBytesAndEndsWithTheLastWatch) {
    asio::io_context loop(1);
    ReadinessSet &set = ReadinessSet::of(loop);
    ASSERT_TRUE(set.available());
    Pair pair;
    ASSERT_GE(pair.reader, 0);
    // 64 KiB written once, read 4 KiB a call: 16 calls, 15 of them with no
    // new bytes after the last write.
    const std::vector<char> bytes(64 * 1024, 'x');
    ASSERT_EQ(::send(pair.writer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    auto owner = std::make_shared<int>(0);
    Reader reader(set, pair.reader, 4096);
    reader.wanted = bytes.size();
    reader.token = set.watch(pair.reader, &reader, owner);
    ASSERT_NE(reader.token, 0u);
    // With the last watch forgotten nothing keeps the loop: run() returns.
    const auto began = std::chrono::steady_clock::now();
    loop.run_for(std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(reader.read, bytes.size());
    EXPECT_EQ(reader.calls, 16);
    EXPECT_TRUE(loop.stopped());
}

TEST(ReadinessSet, AConnectionForgottenEarlierInTheTurnOrWhoseOwnerIsGoneIsNotCalled) {
    asio::io_context loop(1);
    ReadinessSet &set = ReadinessSet::of(loop);
    Pair a, b, c, d;
    ASSERT_GE(d.reader, 0);
    auto ownerA = std::make_shared<int>(0), ownerB = std::make_shared<int>(0), ownerC = std::make_shared<int>(0),
         ownerD = std::make_shared<int>(0);
    Reader ra(set, a.reader, 16), rb(set, b.reader, 16), rc(set, c.reader, 16), rd(set, d.reader, 16);
    ra.token = set.watch(a.reader, &ra, ownerA);
    rb.token = set.watch(b.reader, &rb, ownerB);
    rc.token = set.watch(c.reader, &rc, ownerC);
    // Whichever of a and b is called first forgets the other, and d (no
    // bytes yet) takes the freed slot: the forgotten one's event of this
    // turn calls nobody, not d. c's owner is gone before the turn.
    const auto forgetAndWatch = [&](Reader &other, int fd) {
        set.forget(other.token, fd);
        other.token = 0;
        rd.token = set.watch(d.reader, &rd, ownerD);
    };
    ra.onCall = [&] { forgetAndWatch(rb, b.reader); };
    rb.onCall = [&] { forgetAndWatch(ra, a.reader); };
    ownerC.reset();
    for (const Pair *p : {&a, &b, &c})
        ASSERT_EQ(::send(p->writer, "1", 1, 0), 1);
    loop.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ra.calls + rb.calls, 1);
    EXPECT_EQ(rc.calls, 0);
    EXPECT_EQ(rd.calls, 0);
    // d's own bytes reach it.
    ASSERT_EQ(::send(d.writer, "1", 1, 0), 1);
    loop.restart();
    loop.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rd.calls, 1);
    EXPECT_EQ(rd.read, 1u);
    for (Reader *r : {&ra, &rb, &rc, &rd})
        set.forget(r->token, -1);
}

#else

TEST(ReadinessSet, IsNotAvailableWithoutEpoll) {
    asio::io_context loop(1);
    EXPECT_FALSE(ReadinessSet::of(loop).available());
}

#endif
