// Translation of the interface's PTZ command codes into the ONVIF client
// library's codes, and the arrangement of the record's values into the
// library's three value arguments. Pure functions of their arguments: no
// state, no lock; callable from any thread.
#ifndef KVEX_DEVICE_PTZCOMMANDS_H
#define KVEX_DEVICE_PTZCOMMANDS_H

#include <cstdint>

#include "KvexOnvif.h"

namespace kvex {

// The one library code with a variant: it is sent as kPtzFlaggedCode when
// the record's flag byte is nonzero.
constexpr int32_t kPtzCodeWithFlagVariant = 28;
constexpr int32_t kPtzFlaggedCode = 29;

// Which record values go first and second; the third value is always P3.
// H stands for (P2 / 2) + 1, the division truncating toward zero.
enum class PtzArrangement {
    HalfThenP1,  // H, P1
    HalfTwice,   // H, H
    P1ThenP2,    // P1, P2
    P2ThenP1,    // P2, P1
};

// The arrangement belongs to the library code as the translation gave it
// (before 28 turns into 29).
constexpr PtzArrangement ArrangementFor(int32_t libraryCode) {
    if (libraryCode >= 0 && libraryCode <= 3)
        return PtzArrangement::HalfThenP1;
    if (libraryCode >= 4 && libraryCode <= 7)
        return PtzArrangement::HalfTwice;
    if (libraryCode >= 25 && libraryCode <= 28)
        return PtzArrangement::P1ThenP2;
    return PtzArrangement::P2ThenP1;
}

// If command is in the translation table, stores its library code in
// libraryCode and returns true; otherwise returns false and stores nothing.
bool TranslatePtzCommand(int32_t command, int32_t &libraryCode);

// The three value arguments of ONVIF_SDK_PTZControl.
struct PtzValues {
    int32_t first;
    int32_t second;
    int32_t third;
};

// Reads P1, P2 and P3 of the record (bytes 0 to 11, nothing else) and
// arranges them for libraryCode.
PtzValues ArrangePtzValues(int32_t libraryCode, const PtzCtrlParam &param);

// The code sent to the library: libraryCode, except 28 with a nonzero flag,
// which is sent as 29.
constexpr int32_t CodeToSend(int32_t libraryCode, uint8_t flag) {
    return (libraryCode == kPtzCodeWithFlagVariant && flag != 0) ? kPtzFlaggedCode
                                                                 : libraryCode;
}

}  // namespace kvex

#endif
