#include "rtp/Rtcp.h"

#include <algorithm>
#include <cstring>

namespace onvifopen {
namespace {

// RTCP packet types (RFC 3550 12.1).
constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kSdesCname = 1;

void put32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

void ReceptionStats::restart(uint32_t ssrc, uint16_t sequence) {
    *this = ReceptionStats();
    haveSource_ = true;
    ssrc_ = ssrc;
    maxSequence_ = sequence;
    baseSequence_ = sequence;
}

void ReceptionStats::received(uint32_t ssrc, uint16_t sequence, uint32_t rtpTimestamp, uint32_t arrival) {
    if (!haveSource_ || ssrc != ssrc_)
        restart(ssrc, sequence);  // a new sender: its own statistics
    const uint16_t delta = static_cast<uint16_t>(sequence - maxSequence_);
    if (delta < 0x8000) {
        if (sequence < maxSequence_ && delta != 0)
            cycles_ += 0x10000;  // wrapped
        maxSequence_ = sequence;
    }
    ++received_;
    // Interarrival jitter, A.8.
    const int64_t transit = static_cast<int64_t>(arrival) - static_cast<int64_t>(rtpTimestamp);
    if (haveTransit_) {
        int64_t d = transit - transit_;
        if (d < 0)
            d = -d;
        jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
    }
    haveTransit_ = true;
    transit_ = transit;
}

void ReceptionStats::senderReport(uint32_t ntpMiddle, uint32_t arrivalMs) {
    lastSr_ = ntpMiddle;
    lastSrArrivalMs_ = arrivalMs;
    haveSr_ = true;
}

int64_t ReceptionStats::lost() const {
    if (!haveSource_)
        return 0;  // nothing received: nothing expected
    const int64_t expected = static_cast<int64_t>(cycles_ + maxSequence_) - baseSequence_ + 1;
    const int64_t lost = expected - received_;
    return lost > 0 ? lost : 0;
}

std::vector<uint8_t> ReceptionStats::receiverReport(uint32_t ownSsrc, const char *cname, uint32_t nowMs) {
    std::vector<uint8_t> out;
    const uint32_t extendedMax = cycles_ + maxSequence_;
    const uint32_t expected = extendedMax - baseSequence_ + 1;
    const uint32_t expectedInterval = expected - expectedPrior_;
    const uint32_t receivedInterval = received_ - receivedPrior_;
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    const int64_t lostInterval = static_cast<int64_t>(expectedInterval) - receivedInterval;
    const uint32_t fraction =
        expectedInterval == 0 || lostInterval <= 0 ? 0 : static_cast<uint32_t>((lostInterval << 8) / expectedInterval);
    int64_t cumulative = lost();
    if (cumulative > 0x7fffff)
        cumulative = 0x7fffff;
    // RR: header, reporter SSRC, one report block (6.4.2).
    const bool block = haveSource_;
    out.push_back(static_cast<uint8_t>(0x80 | (block ? 1 : 0)));
    out.push_back(kReceiverReport);
    const uint16_t rrWords = block ? 7 : 1;
    out.push_back(static_cast<uint8_t>(rrWords >> 8));
    out.push_back(static_cast<uint8_t>(rrWords));
    put32(out, ownSsrc);
    if (block) {
        put32(out, ssrc_);
        put32(out, (std::min<uint32_t>(fraction, 255) << 24) | static_cast<uint32_t>(cumulative));
        put32(out, extendedMax);
        put32(out, static_cast<uint32_t>(jitter_));
        put32(out, haveSr_ ? lastSr_ : 0);
        // Delay since the last SR in 1/65536 s.
        const uint32_t delayMs = haveSr_ ? nowMs - lastSrArrivalMs_ : 0;
        put32(out, haveSr_ ? static_cast<uint32_t>((static_cast<uint64_t>(delayMs) << 16) / 1000) : 0);
    }
    // SDES with the CNAME item, padded to a 32-bit boundary (6.5).
    const size_t nameLength = std::min<size_t>(std::strlen(cname), 255);
    const size_t chunk = 4 + 2 + nameLength + 1;
    const size_t padded = (chunk + 3) / 4 * 4;
    const uint16_t sdesWords = static_cast<uint16_t>(padded / 4);
    out.push_back(0x81);
    out.push_back(kSourceDescription);
    out.push_back(static_cast<uint8_t>(sdesWords >> 8));
    out.push_back(static_cast<uint8_t>(sdesWords));
    put32(out, ownSsrc);
    out.push_back(kSdesCname);
    out.push_back(static_cast<uint8_t>(nameLength));
    out.insert(out.end(), cname, cname + nameLength);
    out.insert(out.end(), padded - chunk + 1, 0);  // the end item and padding
    return out;
}

bool readSenderReport(const uint8_t *data, size_t size, uint32_t *ntpMiddle) {
    size_t offset = 0;
    while (size - offset >= 4) {
        const uint8_t *p = data + offset;
        if ((p[0] >> 6) != 2)
            return false;
        const size_t length = (static_cast<size_t>((p[2] << 8) | p[3]) + 1) * 4;
        if (length > size - offset)
            return false;
        if (p[1] == kSenderReport && length >= 28) {
            *ntpMiddle = (static_cast<uint32_t>(p[10]) << 24) | (static_cast<uint32_t>(p[11]) << 16) |
                         (static_cast<uint32_t>(p[12]) << 8) | p[13];
            return true;
        }
        offset += length;
    }
    return false;
}

}  // namespace onvifopen
