// The read readiness of a stream loop's TCP connections, gathered in one
// epoll set of the loop's own (Linux). The set's descriptor is one waiter
// in the loop's Asio context: when it is readable, one handler asks the set
// which connections can be read (at most limits::kReadyPerTurn) and calls
// each. The set is edge-triggered (the kernel does not poll a reported
// connection again): a connection reports whether it left bytes unread
// (its turn's read budget spent), and those are called again on the set's
// next turn, which is then posted behind the loop's other work.
//
// Why: an Asio readiness wait (async_wait) re-arms its descriptor with an
// epoll_ctl each time, and every read of every stream waited once. Here one
// epoll_ctl (the waiter's re-arm) and one Asio operation serve a whole turn
// of ready connections, and a connection costs nothing between its reads.
//
// Elsewhere (Windows: I/O completion ports) there is no set: available()
// is false and connections wait through Asio as before.
//
// One set per io_context (an Asio service: made on first use, kept with the
// context). Loop thread only: every member is used on the thread that runs
// the context, so nothing here is locked. A watched connection is called
// with its owner held; after forget() it is never called again, even for an
// event already gathered in the same turn.
#ifndef ONVIF_OPEN_READINESS_SET_H
#define ONVIF_OPEN_READINESS_SET_H

#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <vector>

namespace onvifopen {

// What a watched descriptor calls when it can be read. It reads until the
// descriptor would block, is at its end, or its budget is spent: true when
// bytes may be left (it is called again on the next turn).
class ReadReady {
public:
    virtual bool readReady() = 0;

protected:
    ~ReadReady() = default;
};

class ReadinessSet : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit ReadinessSet(asio::io_context &loop);
    ~ReadinessSet() override;
    ReadinessSet(const ReadinessSet &) = delete;
    ReadinessSet &operator=(const ReadinessSet &) = delete;

    static ReadinessSet &of(asio::io_context &loop) { return asio::use_service<ReadinessSet>(loop); }

    // Whether this platform and process have a set (an epoll descriptor
    // could be made).
    bool available() const { return epollFd_ >= 0; }

    // A watch's token: 0 is none.
    using Token = uint64_t;
    // Calls target->readReady() each turn in which fd can be read (or is
    // at its end or in error), with owner held, until forget(). 0 when the
    // set is not available or the descriptor cannot be added.
    Token watch(int fd, ReadReady *target, std::weak_ptr<void> owner);
    // Ends a watch before its descriptor is closed. A 0 token is ignored.
    void forget(Token token, int fd);

private:
    struct Waiter;
    struct Slot {
        uint32_t generation = 0;
        ReadReady *target = nullptr;  // nullptr: free
        std::weak_ptr<void> owner;
    };

    void shutdown() override;
    // Waits for the set's descriptor to be readable; then turn().
    void arm();
    // Calls those left with bytes on the last turn, then those the set
    // reports; re-arms the wait, and posts the next turn when some are left.
    void turn();
    // Calls the slot's target if the token still names its watch; whether
    // it left bytes.
    bool call(uint64_t token);

    asio::io_context &loop_;
    int epollFd_ = -1;
    std::unique_ptr<Waiter> waiter_;  // made with the first watch
    bool armed_ = false;
    bool posted_ = false;  // a turn is posted for those left with bytes
    std::vector<uint64_t> again_;  // tokens left with bytes, for the next turn
    std::vector<uint64_t> serving_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;  // indexes of free slots
    size_t watching_ = 0;
};

}  // namespace onvifopen

#endif
