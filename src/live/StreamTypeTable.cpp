// The application's stream types and the ONVIF client library's stream
// numbers, one row per type; a type without a row is the first stream.
#include "PlayRequest.h"

namespace kvex {

namespace {
struct StreamTypeRow {
    int32_t streamType;   // third argument of Kvex_StartRealPlay
    int32_t streamIndex;  // ONVIF_SDK_PlayRequest::streamIndex
};

constexpr StreamTypeRow kStreamTypes[] = {
    {0, 0},
    {1, 0},
    {2, 1},
    {3, 2},
    {4, 3},
};
constexpr int32_t kOtherTypes = 0;
}  // namespace

int32_t StreamIndexFor(int32_t streamType) {
    for (const StreamTypeRow &row : kStreamTypes) {
        if (row.streamType == streamType)
            return row.streamIndex;
    }
    return kOtherTypes;
}

}  // namespace kvex
