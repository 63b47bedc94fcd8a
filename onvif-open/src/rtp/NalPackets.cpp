#include "rtp/NalPackets.h"

namespace onvifopen {

void depacketizeSingleNal(const uint8_t *nal, size_t size, AccessUnitAssembler &unit) {
    if (unit.inFragment())
        unit.damage();  // the fragmented unit never ended
    unit.appendNal(nal, size);
}

void depacketizeAggregation(const uint8_t *units, size_t size, AccessUnitAssembler &unit) {
    if (unit.inFragment())
        unit.damage();
    size_t offset = 0;
    if (size == 0) {
        unit.damage();
        return;
    }
    while (offset < size) {
        if (size - offset < kAggregationSizeBytes) {
            unit.damage();
            return;
        }
        const size_t length = (static_cast<size_t>(units[offset]) << 8) | units[offset + 1];
        offset += kAggregationSizeBytes;
        if (length == 0 || length > size - offset) {
            unit.damage();
            return;
        }
        unit.appendNal(units + offset, length);
        offset += length;
    }
}

void depacketizeFragment(uint8_t fuHeader, const uint8_t *nalHeader, const uint8_t *data, size_t size,
                         AccessUnitAssembler &unit) {
    const bool start = (fuHeader & kFuStartBit) != 0;
    const bool end = (fuHeader & kFuEndBit) != 0;
    if (start) {
        if (unit.inFragment())
            unit.damage();  // the previous fragmented unit never ended
        if ((nalHeader[0] & kNalForbiddenBit) != 0) {
            unit.damage();  // forbidden bit set: corrupt
            return;
        }
        unit.beginFragment(nalHeader, data, size);
    } else if (!unit.inFragment()) {
        unit.damage();  // a middle or end without its start
        return;
    } else {
        unit.appendFragment(data, size);
    }
    if (end)
        unit.endFragment();
}

}  // namespace onvifopen
