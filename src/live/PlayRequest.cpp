#include "PlayRequest.h"

#include <cstring>

namespace kvex {

namespace {
// Fixed values of the request block; what they mean is the library's matter.
constexpr int32_t kValueAt8 = 4000;
constexpr int32_t kValueAt12 = 3000;
constexpr int32_t kValueAt160 = 255;
}  // namespace

ONVIF_SDK_PlayRequest MakePlayRequest(int32_t channel, int32_t streamIndex) {
    ONVIF_SDK_PlayRequest request;
    std::memset(&request, 0, sizeof request);
    request.channel = channel;
    request.streamIndex = streamIndex;
    request.value8 = kValueAt8;
    request.value12 = kValueAt12;
    request.value160 = kValueAt160;
    return request;
}

}  // namespace kvex
