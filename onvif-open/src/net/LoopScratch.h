// The buffers of a stream loop's thread, shared by every stream on that
// loop. The loop runs one handler at a time, so one set serves all of its
// streams, stays in the cache, and a thousand idle streams hold no receive
// storage:
//   - bytes: a stream reads into it, cuts what it read there and keeps only
//     an item cut in half (at most limits::kReceiveCarryBytes) for its next
//     read;
//   - unit: lent to the stream's depacketiser for the frames it completes
//     from one read (Depacketizer::borrow); a frame still in progress when
//     the read is done moves into the stream's own storage.
//
// Loop threads only (StreamLoops): the buffer lives as long as the thread.
// Its contents are valid until the calling handler returns.
#ifndef ONVIF_OPEN_LOOP_SCRATCH_H
#define ONVIF_OPEN_LOOP_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace onvifopen {

struct LoopScratch {
    uint8_t *bytes;
    size_t size;  // limits::kLoopReceiveBytes
    std::vector<uint8_t> *unit;
};

LoopScratch loopScratch();

}  // namespace onvifopen

#endif
