// The bytes of an RTSP connection cut as they come, in reads of sizes the
// input chooses, against the same bytes read whole: the cutter must hand on
// the items nextRtspItem() reads from all of them at once (frames with
// their channel and bytes, messages with their head and body, and a
// failure where the whole read finds bad bytes), whatever the reads' sizes.
// The input's first byte seeds the read sizes (1 to 256 bytes, or a
// large read now and then); the rest are the connection's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtsp/Framing.h"
#include "rtsp/ItemCutter.h"

using namespace onvifopen;

namespace {

// One item as a comparable record.
std::string frameRecord(int channel, const uint8_t *bytes, size_t size) {
    return "F" + std::to_string(channel) + ":" + std::string(reinterpret_cast<const char *>(bytes), size);
}

std::string messageRecord(const RtspItem &item) {
    std::string r = "M" + std::to_string(item.head.status) + " " + item.head.method.toStdString() + " " +
                    item.head.protocol.toStdString() + " " + std::to_string(item.headBytes);
    for (const auto &h : item.head.headers)
        r += "|" + h.first.toStdString() + "=" + h.second.toStdString();
    return r + "#" + item.body.toStdString();
}

struct Recorder final : ItemSink {
    std::vector<std::string> items;
    bool broke = false;
    void interleaved(int channel, const uint8_t *bytes, size_t size) override {
        if (broke)
            __builtin_trap();  // nothing is handed on after a failure
        items.push_back(frameRecord(channel, bytes, size));
    }
    void message(const RtspItem &item) override {
        if (broke)
            __builtin_trap();
        items.push_back(messageRecord(item));
    }
    void failed(Failure, const char *) override {
        if (broke)
            __builtin_trap();  // one failure at most
        broke = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    const uint8_t *bytes = data + 1;
    const size_t length = size - 1;

    // The whole read.
    const QByteArray buffer(reinterpret_cast<const char *>(bytes), static_cast<int>(length));
    std::vector<std::string> whole;
    bool wholeFailed = false;
    for (int from = 0;;) {
        const RtspItem item = nextRtspItem(buffer, from);
        if (item.kind == RtspItem::NeedMore)
            break;
        if (item.kind == RtspItem::Bad) {
            wholeFailed = true;
            break;
        }
        if (item.kind == RtspItem::Frame)
            whole.push_back(frameRecord(item.channel, bytes + item.offset, static_cast<size_t>(item.length)));
        else if (item.kind == RtspItem::Message)
            whole.push_back(messageRecord(item));
        from += item.consumed;
    }

    // The same bytes in pieces.
    Recorder recorder;
    ItemCutter cutter(recorder);
    for (size_t at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = (seed >> 16) % 16 == 0 ? 4096 : 1 + (seed >> 16) % 256;
        const size_t n = piece < length - at ? piece : length - at;
        // Each read from storage of its own, as the loop's buffer is reused:
        // the cutter may keep nothing that points into it.
        std::vector<uint8_t> read(bytes + at, bytes + at + n);
        cutter.feed(read.data(), read.size());
        std::fill(read.begin(), read.end(), 0xEE);
        at += n;
    }

    // An item the whole read takes fits the carry (limits::kReceiveCarryBytes
    // is the largest item), so the two agree item for item, and on whether
    // the bytes fail.
    if (recorder.items != whole || recorder.broke != wholeFailed)
        __builtin_trap();
    return 0;
}
