#include "rtp/H265Payload.h"

namespace onvifopen {
namespace h265 {

int kindOf(const uint8_t *header) {
    const int type = typeOf(header);
    if (type >= kIrapFirst && type <= kIrapLast)
        return kNalVcl | kNalIrap;
    if (type <= kVclLast)
        return kNalVcl;
    if (type == kVps)
        return kNalVps;
    if (type == kSps)
        return kNalSps;
    if (type == kPps)
        return kNalPps;
    return 0;
}

bool depacketize(const uint8_t *payload, size_t size, AccessUnitAssembler &unit) {
    if (size < kHeaderBytes)
        return false;
    const int type = typeOf(payload);
    if (type <= kSingleLast) {
        depacketizeSingleNal(payload, size, unit);
    } else if (type == kAp) {
        depacketizeAggregation(payload + kHeaderBytes, size - kHeaderBytes, unit);
    } else if (type == kFu) {
        if (size <= kFuHeadersBytes) {
            unit.damage();  // no fragment byte
            return true;
        }
        const uint8_t fuHeader = payload[kHeaderBytes];
        const uint8_t keep = static_cast<uint8_t>(payload[0] & (kForbiddenBit | kLayerIdTopBit));
        const uint8_t header[kHeaderBytes] = {static_cast<uint8_t>(keep | ((fuHeader & kFuTypeMask) << kTypeShift)),
                                              payload[1]};
        depacketizeFragment(fuHeader, header, payload + kFuHeadersBytes, size - kFuHeadersBytes, unit);
    } else {
        return false;  // PACI and the types past it
    }
    return true;
}

}  // namespace h265
}  // namespace onvifopen
