#include "device/TimeConfig.h"

#include <QUrl>
#include <cstring>

#include "device/DeviceSession.h"
#include "soap/Envelope.h"
#include "support/Settings.h"

namespace onvifopen {

void clockToBlock(const DeviceClock &clock, TimeBlock *block) {
    std::memset(block, 0, sizeof *block);
    const QByteArray zone = clock.timeZone.toUtf8().left(static_cast<int>(sizeof block->timeZone) - 1);
    std::memcpy(block->timeZone, zone.constData(), static_cast<size_t>(zone.size()));
    const QDate d = clock.utc.date();
    const QTime t = clock.utc.time();
    block->year = d.year();
    block->month = d.month();
    block->day = d.day();
    block->dayOfWeek = d.dayOfWeek();
    block->hour = t.hour();
    block->minute = t.minute();
    block->second = t.second();
    block->daylightSavings = clock.daylightSavings ? 1 : 0;
    block->ntp = clock.manual ? 0 : 1;
}

bool blockToUtc(const TimeBlock &block, QDateTime *utc) {
    const QDate d(block.year, block.month, block.day);
    const QTime t(block.hour, block.minute, block.second);
    if (block.year < 1970 || block.year > 2199 || !d.isValid() || !t.isValid())
        return false;
    *utc = QDateTime(d, t, Qt::UTC);
    return true;
}

int32_t readTimeConfig(DeviceSession &device, TimeBlock *block) {
    DeviceClock clock;
    if (device.readClock(&clock, settings().replyMs.load()) != ClockRead::Read)
        return 0;
    device.syncClock(clock.utc);
    clockToBlock(clock, block);
    return 1;
}

int32_t writeTimeConfig(DeviceSession &device, const TimeBlock &block, int timeoutMs) {
    QDateTime utc;
    if (!blockToUtc(block, &utc))
        return 0;
    DeviceClock current;
    if (device.readClock(&current, timeoutMs) != ClockRead::Read) {
        current.timeZone = QString::fromUtf8(
            block.timeZone, static_cast<int>(strnlen(block.timeZone, sizeof block.timeZone)));
        current.daylightSavings = block.daylightSavings != 0;
    }
    QString body = QStringLiteral("<tds:SetSystemDateAndTime><tds:DateTimeType>Manual</tds:DateTimeType>"
                                  "<tds:DaylightSavings>%1</tds:DaylightSavings>")
                       .arg(current.daylightSavings ? QStringLiteral("true") : QStringLiteral("false"));
    if (!current.timeZone.isEmpty())
        body += QStringLiteral("<tds:TimeZone><tt:TZ>%1</tt:TZ></tds:TimeZone>").arg(xmlEscaped(current.timeZone));
    body += QStringLiteral("<tds:UTCDateTime><tt:Time><tt:Hour>%1</tt:Hour><tt:Minute>%2</tt:Minute>"
                           "<tt:Second>%3</tt:Second></tt:Time><tt:Date><tt:Year>%4</tt:Year>"
                           "<tt:Month>%5</tt:Month><tt:Day>%6</tt:Day></tt:Date></tds:UTCDateTime>"
                           "</tds:SetSystemDateAndTime>")
                .arg(block.hour)
                .arg(block.minute)
                .arg(block.second)
                .arg(block.year)
                .arg(block.month)
                .arg(block.day);
    QByteArray reply;
    if (!device.call(device.deviceUrl(), "SetSystemDateAndTime", body, &reply, timeoutMs) ||
        !parseEmptyResponse(reply, QStringLiteral("tds:SetSystemDateAndTimeResponse")))
        return 0;
    device.syncClock(utc);
    return 1;
}

}  // namespace onvifopen
