#include "rtp/H264Payload.h"

namespace onvifopen {
namespace h264 {

int kindOf(const uint8_t *header) {
    const int type = header[0] & kTypeMask;
    if (type == kSliceIdr)
        return kNalVcl | kNalIrap;
    if (type >= kSliceNonIdr && type <= kSlicePartitionC)
        return kNalVcl;
    if (type == kSps)
        return kNalSps;
    if (type == kPps)
        return kNalPps;
    return 0;
}

bool depacketize(const uint8_t *payload, size_t size, AccessUnitAssembler &unit) {
    if (size < kHeaderBytes)
        return false;
    const int type = payload[0] & kTypeMask;
    if (type >= kSingleFirst && type <= kSingleLast) {
        depacketizeSingleNal(payload, size, unit);
    } else if (type == kStapA) {
        depacketizeAggregation(payload + kHeaderBytes, size - kHeaderBytes, unit);
    } else if (type == kFuA) {
        if (size <= kFuAHeaderBytes) {
            unit.damage();  // no fragment byte
            return true;
        }
        const uint8_t indicator = payload[0];
        const uint8_t fuHeader = payload[kHeaderBytes];
        const uint8_t header = static_cast<uint8_t>((indicator & (kForbiddenBit | kNriMask)) | (fuHeader & kTypeMask));
        depacketizeFragment(fuHeader, &header, payload + kFuAHeaderBytes, size - kFuAHeaderBytes, unit);
    } else {
        return false;  // 0, 30, 31 reserved; STAP-B, MTAP, FU-B: interleaved mode only
    }
    return true;
}

}  // namespace h264
}  // namespace onvifopen
