// Checks of delivered video: that one delivery is one whole Annex-B access
// unit (a start code first, exactly one picture, parameter sets before each
// key picture), and what FFmpeg's decoder makes of the deliveries put end to
// end (codec, resolution, decoded frame count).
#ifndef KVEX_PEERS_ACCESS_UNITS_H
#define KVEX_PEERS_ACCESS_UNITS_H

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

enum class Codec { H264, H265 };

using Bytes = std::vector<uint8_t>;

// Empty when the delivery is one access unit, else what is wrong with it.
std::string accessUnitFault(const Bytes &delivery, Codec codec);

// Whether the delivery holds a key picture (H.264 IDR, H.265 IRAP).
bool holdsKeyPicture(const Bytes &delivery, Codec codec);

struct Decoded {
    std::string codec;  // "h264", "hevc"; empty when FFmpeg read nothing
    int width = 0;
    int height = 0;
    int frames = 0;     // frames the decoder produced
    std::string error;  // FFmpeg's complaints, if any
};

// Decodes the deliveries, concatenated, with ffprobe -count_frames.
Decoded decode(const std::vector<Bytes> &deliveries, Codec codec);

}  // namespace peers

#endif
