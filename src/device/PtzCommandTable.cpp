// The PTZ translation table: one row per interface command code. The
// arrangement column documents what each row sends; it is checked at compile
// time against ArrangementFor, which is what the call uses.
#include <array>

#include "PtzCommands.h"

namespace kvex {
namespace {

struct PtzCommandRow {
    int32_t command;      // the interface's command code
    int32_t libraryCode;  // the ONVIF client library's code
    PtzArrangement arrangement;
};

using A = PtzArrangement;

// clang-format off
constexpr std::array<PtzCommandRow, 23> kPtzCommands = {{
    //  interface  library  first, second (third is always P3)
    {   0,          0,      A::HalfThenP1 },
    {   1,          1,      A::HalfThenP1 },
    {   2,          2,      A::HalfThenP1 },
    {   3,          3,      A::HalfThenP1 },
    {   4,          8,      A::P2ThenP1   },
    {   5,          9,      A::P2ThenP1   },
    {   6,         10,      A::P2ThenP1   },
    {   7,         11,      A::P2ThenP1   },
    {   8,         12,      A::P2ThenP1   },
    {   9,         13,      A::P2ThenP1   },
    {  11,         18,      A::P2ThenP1   },
    {  12,         16,      A::P2ThenP1   },
    {  13,         17,      A::P2ThenP1   },
    {  14,         28,      A::P1ThenP2   },  // sent as 29 when the flag is nonzero
    {  15,         -1,      A::P2ThenP1   },
    {  32,          4,      A::HalfTwice  },
    {  33,          6,      A::HalfTwice  },
    {  34,          5,      A::HalfTwice  },
    {  35,          7,      A::HalfTwice  },
    {  37,         25,      A::P1ThenP2   },
    {  38,         26,      A::P1ThenP2   },
    {  39,         27,      A::P1ThenP2   },
    {  67,         34,      A::P2ThenP1   },
}};
// clang-format on

constexpr bool RowsAgreeWithArrangementByCode() {
    for (const PtzCommandRow &row : kPtzCommands)
        if (row.arrangement != ArrangementFor(row.libraryCode))
            return false;
    return true;
}
static_assert(RowsAgreeWithArrangementByCode(),
              "every row's arrangement is the one its library code selects");

constexpr bool CommandsAreUnique() {
    for (size_t i = 0; i < kPtzCommands.size(); ++i)
        for (size_t j = i + 1; j < kPtzCommands.size(); ++j)
            if (kPtzCommands[i].command == kPtzCommands[j].command)
                return false;
    return true;
}
static_assert(CommandsAreUnique(), "one row per interface command");

}  // namespace

bool TranslatePtzCommand(int32_t command, int32_t &libraryCode) {
    for (const PtzCommandRow &row : kPtzCommands) {
        if (row.command == command) {
            libraryCode = row.libraryCode;
            return true;
        }
    }
    return false;
}

}  // namespace kvex
