// Device kinds: the library's kind on the left, the interface's on the
// right. Interface kinds 3 and 4 are never produced.
#include <array>

#include "DeviceRecord.h"

namespace kvex {
namespace {

struct DeviceKindRow {
    int32_t libraryKind;
    int32_t interfaceKind;
};

constexpr std::array<DeviceKindRow, 6> kDeviceKinds = {{
    {0, 1},
    {1, 6},
    {2, 2},
    {3, 5},
    {4, 7},
    {5, 8},
}};

}  // namespace

bool MapDeviceKind(int32_t libraryKind, int32_t &interfaceKind) {
    for (const DeviceKindRow &row : kDeviceKinds) {
        if (row.libraryKind == libraryKind) {
            interfaceKind = row.interfaceKind;
            return true;
        }
    }
    return false;
}

}  // namespace kvex
