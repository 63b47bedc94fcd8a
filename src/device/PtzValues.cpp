// Arrangement of a PTZ record's values into the library's three arguments.
#include "PtzCommands.h"

namespace kvex {
namespace {

// (P2 / 2) + 1 with C++'s division, which truncates toward zero; no value
// of P2 overflows.
int32_t Half(int32_t p2) { return (p2 / 2) + 1; }

}  // namespace

PtzValues ArrangePtzValues(int32_t libraryCode, const PtzCtrlParam &param) {
    // Field by field: the record is read at bytes 0 to 11 only.
    const int32_t p1 = param.param1;
    const int32_t p2 = param.param2;
    const int32_t p3 = param.param3;
    switch (ArrangementFor(libraryCode)) {
    case PtzArrangement::HalfThenP1:
        return {Half(p2), p1, p3};
    case PtzArrangement::HalfTwice:
        return {Half(p2), Half(p2), p3};
    case PtzArrangement::P1ThenP2:
        return {p1, p2, p3};
    case PtzArrangement::P2ThenP1:
        break;
    }
    return {p2, p1, p3};
}

}  // namespace kvex
