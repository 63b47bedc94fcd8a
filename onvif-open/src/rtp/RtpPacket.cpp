#include "rtp/RtpPacket.h"

namespace onvifopen {

bool parseRtpPacket(const uint8_t *data, size_t size, RtpPacket *packet) {
    if (data == nullptr || size < 12 || (data[0] >> 6) != 2)
        return false;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const size_t csrcCount = data[0] & 0x0f;
    size_t offset = 12 + 4 * csrcCount;
    if (offset > size)
        return false;
    if (extension) {
        if (offset + 4 > size)
            return false;
        const size_t words = (static_cast<size_t>(data[offset + 2]) << 8) | data[offset + 3];
        offset += 4 + 4 * words;
        if (offset > size)
            return false;
    }
    size_t end = size;
    if (padding) {
        const size_t pad = data[size - 1];
        if (pad == 0 || pad > end - offset)
            return false;
        end -= pad;
    }
    packet->marker = (data[1] & 0x80) != 0;
    packet->payloadType = data[1] & 0x7f;
    packet->sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
    packet->timestamp = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                        (static_cast<uint32_t>(data[6]) << 8) | data[7];
    packet->ssrc = (static_cast<uint32_t>(data[8]) << 24) | (static_cast<uint32_t>(data[9]) << 16) |
                   (static_cast<uint32_t>(data[10]) << 8) | data[11];
    packet->payload = data + offset;
    packet->payloadSize = end - offset;
    return true;
}

}  // namespace onvifopen
