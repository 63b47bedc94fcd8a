// One open live view, as the play table holds it.
#ifndef KVEX_LIVE_PLAY_SESSION_H
#define KVEX_LIVE_PLAY_SESSION_H

#include <cstdint>

#include "KvexOnvif.h"

namespace kvex {

struct PlaySession {
    KvexStreamDataCallback callback = nullptr;  // may be null: data is dropped
    uintptr_t userData = 0;                     // handed back with every delivery
    uint32_t streamHandle = 0;                  // 0: the stream broke, a reopen is due
    int32_t loginHandle = 0;                    // recorded for reopening the stream
    int32_t channel = 0;                        // as the application gave it
    int32_t streamIndex = 0;                    // 0 to 3
    bool reopenable = true;                     // false once its login was logged out
    uint32_t brokenStream = 0;                  // broken, not closed yet: whoever takes it closes it
    uint64_t openedBy = 0;                      // the number of the start or reopen that opened streamHandle
};

}  // namespace kvex

#endif
