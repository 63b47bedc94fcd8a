// Kvex_SynDeviceTime: reads the device's time block, writes the host's
// current UTC date and time into it and sends it back. Runs on the caller's
// thread, takes no lock and reads no adapter member.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include "DeviceCalls.h"
#include "OnvifSDK.h"

namespace {

constexpr int32_t kTimeWriteValue = 5000;
constexpr int32_t kTimeBlockSize = static_cast<int32_t>(sizeof(ONVIF_SDK_TimeConfig));
static_assert(kTimeBlockSize == 96, "the time block is 96 bytes");

// All seven fields from one reading, so they never straddle a change of
// second, minute or day. Day of week: 1 = Monday ... 7 = Sunday.
void WriteUtcNow(ONVIF_SDK_TimeConfig &block) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate date = now.date();
    const QTime time = now.time();
    block.year = date.year();
    block.month = date.month();
    block.day = date.day();
    block.dayOfWeek = date.dayOfWeek();
    block.hour = time.hour();
    block.minute = time.minute();
    block.second = time.second();
}

}  // namespace

bool kvex::SynDeviceTime(int32_t loginHandle) {
    ONVIF_SDK_TimeConfig block{};  // zero wherever the read writes nothing
    int32_t returnedLength = 0;
    // Neither the read's result nor the length it returns changes what follows.
    ONVIF_SDK_GetConfig(loginHandle, ONVIF_SDK_CONFIG_TIME_READ, 0, &block, kTimeBlockSize, &returnedLength);
    WriteUtcNow(block);
    return ONVIF_SDK_SetConfig(loginHandle, ONVIF_SDK_CONFIG_TIME_WRITE, &block, kTimeBlockSize,
                               kTimeWriteValue) != 0;
}
