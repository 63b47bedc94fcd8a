#include "Login.h"

#include <cstddef>
#include <cstring>

#include "OnvifSDK.h"

namespace {
void writeInt32(void *at, int32_t value) { std::memcpy(at, &value, sizeof value); }
}  // namespace

int32_t kvex::LogIn(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth,
                    LoginOutputRecord *record, void *loginParameter, int32_t extra) {
    if (record == nullptr)
        return 0;
    const int32_t loginHandle =
        ONVIF_SDK_Login(first, second, third, fourth, extra, 0, loginParameter);
    if (loginHandle == 0)
        return 0;
    auto *bytes = reinterpret_cast<unsigned char *>(record);
    writeInt32(bytes + offsetof(LoginOutputRecord, second), 2);
    writeInt32(bytes + offsetof(LoginOutputRecord, first), 1);
    ONVIF_SDK_ActivateLogin(loginHandle);
    return loginHandle;
}
