// The frame assembly shared by the NAL-unit payload formats (H264Payload,
// H265Payload): NAL units, whole or in fragments, go into one Annex-B
// access unit, each after a 00 00 00 01 start code, up to a size cap.
// Pure: bytes in, bytes out, no I/O; the formats' packet helpers
// (NalPackets) feed it, and the Depacketizer ends each unit at the RTP
// marker or timestamp and hands it on.
//
// A unit is damaged by the caller (a sequence gap, a malformed packet), by
// a NAL unit with its forbidden bit set, or by passing the cap: it is then
// emptied, and nothing more goes in until next() or discard(). Storage past
// limits::kAccessUnitKeepBytes is given back by next().
//
// Not thread-safe: one Depacketizer owns each instance, on its stream's loop.
#ifndef ONVIF_OPEN_ACCESS_UNIT_ASSEMBLER_H
#define ONVIF_OPEN_ACCESS_UNIT_ASSEMBLER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace onvifopen {

// What a NAL unit is to the assembler, as bits.
enum NalKind : int {
    kNalVcl = 1,   // a coded picture's unit
    kNalIrap = 2,  // of an IDR (H.264) or IRAP (H.265) picture
    kNalVps = 4,
    kNalSps = 8,
    kNalPps = 16,
};

// F (forbidden_zero_bit), the first bit of the NAL unit header in both
// codecs (RFC 6184 5.3, RFC 7798 1.1.4): set, the unit is corrupt.
inline constexpr uint8_t kNalForbiddenBit = 0x80;

// The Annex-B start code written in front of every NAL unit.
inline constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
inline constexpr size_t kStartCodeBytes = sizeof kStartCode;

// How one codec's NAL unit header reads: what the assembler needs of a
// payload format.
struct NalSyntax {
    size_t headerBytes;                    // of the NAL unit header
    int (*kindOf)(const uint8_t *header);  // NalKind bits; header holds headerBytes
    int parameterSets;                     // NalKind bits of the sets a key frame carries
};

// What end() found in the unit.
enum class UnitEnd {
    Nothing,   // no byte, no damage: nothing to count
    Dropped,   // damaged, cut inside a fragment, or without a picture
    Frame,     // whole
    KeyFrame,  // whole, an IDR/IRAP picture with every parameter set
};

class AccessUnitAssembler {
public:
    AccessUnitAssembler(const NalSyntax &syntax, size_t maxFrameBytes);
    AccessUnitAssembler(const AccessUnitAssembler &) = delete;
    AccessUnitAssembler &operator=(const AccessUnitAssembler &) = delete;

    // Remembers a parameter set NAL unit (without start code) of at most
    // limits::kParameterSetBytes; any other unit, or one shorter than its
    // header, is ignored.
    void addParameterSet(const uint8_t *nal, size_t size);
    // One whole NAL unit (its parameter sets are remembered too).
    void appendNal(const uint8_t *nal, size_t size);
    // The first fragment of a fragmented NAL unit: header is the unit's
    // reconstructed NAL unit header (syntax headerBytes), data the first
    // bytes after it. Ignored in a damaged unit.
    void beginFragment(const uint8_t *header, const uint8_t *data, size_t size);
    // The next bytes of the fragmented unit begun last.
    void appendFragment(const uint8_t *data, size_t size);
    // The fragmented unit is whole.
    void endFragment() { inFragment_ = false; }
    bool inFragment() const { return inFragment_; }
    // The unit lost a part: it is emptied and dropped at its end.
    void damage();

    // Ends the unit; for a KeyFrame the remembered parameter sets it lacks
    // are put in front first (when they fit under the cap). Its bytes are
    // in data()/size() until next().
    UnitEnd end();
    const uint8_t *data() const { return unit_->data(); }
    size_t size() const { return unit_->size(); }
    // Starts the next unit, giving back storage past the keep size.
    void next();
    // Drops the unit in progress without counting it (a sender restart).
    void discard();

    // Bytes of storage held now (the own unit storage and parameter sets).
    size_t storageBytes() const;
    // Assembly in storage the caller lends (Depacketizer::borrow).
    void borrow(std::vector<uint8_t> &shared);
    void giveBack();

private:
    void rememberParameterSet(int kind, const uint8_t *nal, size_t size);
    // Puts the missing parameter sets in front of the unit; whether it then
    // carries every set the codec needs.
    bool completeParameterSets();

    const NalSyntax syntax_;
    const size_t maxFrameBytes_;
    std::vector<uint8_t> own_;            // the instance's own storage for a unit
    std::vector<uint8_t> *unit_ = &own_;  // the access unit being assembled: own_ or borrowed
    int kinds_ = 0;                       // NalKind bits seen in the unit
    bool damaged_ = false;
    bool inFragment_ = false;
    bool ownNeeded_ = false;              // a unit moved into own_ since the last borrow
    std::vector<uint8_t> vps_, sps_, pps_;  // after the state each packet touches
};

}  // namespace onvifopen

#endif
