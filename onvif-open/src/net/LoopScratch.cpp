/*
 * Hands the calling thread its own receive buffer, allocated on that thread's first call, and its
 * own unit vector.
 */
#include "net/LoopScratch.h"

#include <memory>

#include "support/Limits.h"

namespace onvifopen {

LoopScratch loopScratch() {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local std::vector<uint8_t> unit;
    if (!buffer)
        buffer.reset(new uint8_t[limits::kLoopReceiveBytes]);
    return LoopScratch{buffer.get(), limits::kLoopReceiveBytes, &unit};
}

}  // namespace onvifopen
