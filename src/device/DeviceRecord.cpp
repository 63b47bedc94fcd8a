// One library device record into one DeviceSearchInfo.
#include <cstring>

#include "DeviceRecord.h"

namespace kvex {
namespace {

constexpr size_t kTextField = 16;
constexpr char kUserName[] = "admin";

static_assert(sizeof(DeviceSearchInfo::firstText) == kTextField, "16-byte text field");
static_assert(sizeof(DeviceSearchInfo::secondText) == kTextField, "16-byte text field");
static_assert(sizeof(ONVIF_SDK_DeviceInfo::firstText) >= kTextField, "source holds 16 bytes");
static_assert(sizeof(ONVIF_SDK_DeviceInfo::secondText) >= kTextField, "source holds 16 bytes");
static_assert(sizeof(DeviceSearchInfo::userName) == sizeof kUserName,
              "the user name field holds \"admin\" and its zero");

// Copies the source text up to its first zero byte, at most 16 bytes, and
// zero-fills the rest of the field. A text of 16 or more characters fills
// the field with no terminating zero. Never looks past byte 16 of source.
void CopyBoundedText(char (&target)[kTextField], const char *source) {
    const void *end = std::memchr(source, 0, kTextField);
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - source) : kTextField;
    std::memcpy(target, source, length);
    std::memset(target + length, 0, kTextField - length);
}

}  // namespace

void ConvertDeviceRecord(const ONVIF_SDK_DeviceInfo &source, int32_t initValue,
                         DeviceSearchInfo &target) {
    int32_t kind = 0;
    if (MapDeviceKind(source.deviceKind, kind))
        target.deviceKind = kind;  // an unmapped kind leaves the field alone
    target.initValue = initValue;
    CopyBoundedText(target.firstText, source.firstText);
    CopyBoundedText(target.secondText, source.secondText);
    std::memcpy(target.userName, kUserName, sizeof kUserName);
    std::memset(target.cleared, 0, sizeof target.cleared);
    target.numericValue = source.numericValue;
}

}  // namespace kvex
