// RTCP for a receiver (RFC 3550 section 6): the reception statistics of one
// source (appendix A.3 and A.8), the compound receiver report built from
// them (RR, 6.4.2, with an SDES CNAME, 6.5.1), and the one field read from
// a sender report (SR, 6.4.1). Pure; hostile input is length-checked.
#ifndef ONVIF_OPEN_RTCP_H
#define ONVIF_OPEN_RTCP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace onvifopen {

class ReceptionStats {
public:
    // One RTP packet of the source as it arrived (before reordering);
    // arrival in the payload's clock units.
    void received(uint32_t ssrc, uint16_t sequence, uint32_t rtpTimestamp, uint32_t arrival);
    // A sender report's NTP time (middle 32 bits) and its arrival in ms.
    void senderReport(uint32_t ntpMiddle, uint32_t arrivalMs);
    bool haveSource() const { return haveSource_; }
    // The compound RR + SDES packet; nowMs on the clock of senderReport.
    std::vector<uint8_t> receiverReport(uint32_t ownSsrc, const char *cname, uint32_t nowMs);
    // Cumulative packets lost (expected minus received), at least 0; 0
    // before the first packet.
    int64_t lost() const;

private:
    void restart(uint32_t ssrc, uint16_t sequence);
    bool haveSource_ = false;
    uint32_t ssrc_ = 0;
    uint16_t maxSequence_ = 0;
    uint32_t cycles_ = 0;
    uint32_t baseSequence_ = 0;
    uint32_t received_ = 0;
    uint32_t expectedPrior_ = 0;
    uint32_t receivedPrior_ = 0;
    double jitter_ = 0;
    bool haveTransit_ = false;
    int64_t transit_ = 0;
    uint32_t lastSr_ = 0;
    uint32_t lastSrArrivalMs_ = 0;
    bool haveSr_ = false;
};

// The NTP middle 32 bits of the first SR in a compound RTCP packet; false
// when there is none or the packet is malformed.
bool readSenderReport(const uint8_t *data, size_t size, uint32_t *ntpMiddle);

}  // namespace onvifopen

#endif
