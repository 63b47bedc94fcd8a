// The receive buffer of a stream loop's thread, shared by every stream on
// that loop: a stream reads into it, cuts what it read there and keeps only
// an item cut in half (at most limits::kReceiveCarryBytes) for its next
// read. The loop runs one handler at a time, so one buffer serves all of its
// streams, stays in the cache, and a thousand idle streams hold no receive
// storage.
//
// Loop threads only (StreamLoops): the buffer lives as long as the thread.
// Its contents are valid until the calling handler returns.
#ifndef ONVIF_OPEN_LOOP_SCRATCH_H
#define ONVIF_OPEN_LOOP_SCRATCH_H

#include <cstddef>
#include <cstdint>

namespace onvifopen {

struct LoopScratch {
    uint8_t *bytes;
    size_t size;  // limits::kLoopReceiveBytes
};

LoopScratch loopScratch();

}  // namespace onvifopen

#endif
