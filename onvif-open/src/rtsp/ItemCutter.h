// The bytes of one RTSP connection cut into items (rtsp/Framing.h) as they
// come, in reads of any size. Every whole item of a read is handed on from
// the read's own bytes; an item a read cut in half is carried, with what is
// known of it: a frame's length once its header is in, a message's parsed
// head and length once the head has ended, or how far a head was searched
// for its end. Each later read then adds only its own bytes to the carried
// item and parses nothing twice: an item that comes in n reads costs its
// length, not n times it, however slowly a server sends it.
//
// Pure: no I/O. The items handed on are those nextRtspItem() reads from all
// the bytes at once, whatever the reads' sizes; the carry is at most one
// item (limits::kReceiveCarryBytes). Not thread-safe: one RtspConnection
// owns each instance, on its stream's loop.
#ifndef ONVIF_OPEN_ITEM_CUTTER_H
#define ONVIF_OPEN_ITEM_CUTTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtsp/Framing.h"
#include "support/Failure.h"

namespace onvifopen {

// What the cutter hands on, during feed().
class ItemSink {
public:
    // An interleaved frame (RFC 2326 10.12); bytes valid during the call.
    virtual void interleaved(int channel, const uint8_t *bytes, size_t size) = 0;
    // A whole RTSP message: a reply, or a request of the server's own.
    virtual void message(const RtspItem &item) = 0;
    // The bytes cannot be cut: not RTSP (Malformed), an item past the
    // carry limit (TooLarge). Nothing is handed on after it.
    virtual void failed(Failure failure, const char *what) = 0;

protected:
    ~ItemSink() = default;
};

class ItemCutter {
public:
    explicit ItemCutter(ItemSink &sink, const RtspLimits &limits = {}) : sink_(sink), limits_(limits) {}
    ItemCutter(const ItemCutter &) = delete;
    ItemCutter &operator=(const ItemCutter &) = delete;

    // The next bytes of the connection: hands on every item they complete.
    void feed(const uint8_t *bytes, size_t size);
    // From now on nothing is handed on, not even the rest of the bytes being
    // fed (a sink that closed the connection from inside a call).
    void stop() { stopped_ = true; }
    // Bytes of the item carried to the next feed().
    size_t carried() const { return carry_.size(); }

private:
    // Hands on the whole items at the front of bytes; the bytes they took.
    // *rest: what nextRtspItem() said of the item left (NeedMore).
    size_t cutWhole(const uint8_t *bytes, size_t size, RtspItem *rest);
    // Adds to the carried item what it still needs of bytes; the bytes it
    // took. True in *whole once the carry holds the whole item.
    size_t extendCarry(const uint8_t *bytes, size_t size, bool *whole);
    // Reads the carried bytes as nextRtspItem() does, once they reach a
    // point where more can be said (a frame's header, a head's end, a head
    // past its limit): its length, or a failure.
    void probeCarry();
    // The carry holds the whole item: hands it on and empties the carry.
    void handOnCarried();
    void fail(Failure failure, const char *what);

    ItemSink &sink_;
    const RtspLimits limits_;
    bool stopped_ = false;
    std::vector<uint8_t> carry_;  // the item cut in half, from its first byte
    size_t needed_ = 0;           // the carried item's needed (RtspItem::needed); 0: a head not ended yet
    bool lengthKnown_ = false;    // needed_ is the carried item's whole length
    size_t searched_ = 0;         // carried head bytes searched for its end
    RtspItem head_;               // the carried message's parsed head, once it ended
};

}  // namespace onvifopen

#endif
