// GoogleTest checks of delivered video shared by the end-to-end suites.
#ifndef KVEX_PEERS_FRAME_CHECKS_H
#define KVEX_PEERS_FRAME_CHECKS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccessUnits.h"

namespace peers {

// Deliveries from the first one that holds a key picture on (a view that
// joins a running stream may begin with the rest of a group of pictures).
inline std::vector<Bytes> fromFirstKeyPicture(const std::vector<Bytes> &all, Codec codec) {
    for (size_t i = 0; i < all.size(); ++i)
        if (holdsKeyPicture(all[i], codec))
            return std::vector<Bytes>(all.begin() + static_cast<long>(i), all.end());
    return {};
}

// Every delivery one access unit, and FFmpeg decodes as many frames of the
// served size as there were deliveries from the first key picture on.
inline void expectWholeFrames(const std::vector<Bytes> &all, Codec codec, int width, int height,
                              const std::string &what) {
    ASSERT_GE(all.size(), 20u) << what;
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(accessUnitFault(all[i], codec), "") << what << " delivery " << i;
    const auto keyed = fromFirstKeyPicture(all, codec);
    ASSERT_GE(keyed.size(), 10u) << what << ": no key picture early enough";
    const Decoded decoded = decode(keyed, codec);
    EXPECT_EQ(decoded.codec, codec == Codec::H264 ? "h264" : "hevc") << what << " " << decoded.error;
    EXPECT_EQ(decoded.width, width) << what;
    EXPECT_EQ(decoded.height, height) << what;
    EXPECT_EQ(decoded.frames, static_cast<int>(keyed.size())) << what << " " << decoded.error;
}

// Frames were not dropped: between the first and the last delivery about
// fps frames a second arrived (the peer is on loopback: nothing is lost,
// neither over TCP nor over UDP).
inline void expectFullRate(const std::vector<int64_t> &timesMs, int fps, const std::string &what) {
    ASSERT_GE(timesMs.size(), 2u) << what;
    const double spanS = static_cast<double>(timesMs.back() - timesMs.front()) / 1000.0;
    const double expected = spanS * fps + 1;
    EXPECT_GE(static_cast<double>(timesMs.size()), 0.9 * expected)
        << what << ": " << timesMs.size() << " frames in " << spanS << " s";
}

}  // namespace peers

#endif
