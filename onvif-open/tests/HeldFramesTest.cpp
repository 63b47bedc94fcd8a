// The frames a stream holds before it is released, on frames alone: which
// are kept from the latest key frame on, what the cap drops, and that what
// is kept is a copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp/HeldFrames.h"

using namespace onvifopen;

namespace {

struct In {
    std::string bytes;
    bool key;
};

std::vector<std::string> heldOf(const HeldFrames &held) {
    std::vector<std::string> out;
    for (size_t i = 0; i < held.count(); ++i) {
        const HeldFrame f = held.frame(i);
        out.emplace_back(reinterpret_cast<const char *>(f.bytes), f.size);
    }
    return out;
}

}  // namespace

TEST(HeldFrames, KeepsFromTheLatestKeyFrameWithinTheCap) {
    struct Case {
        const char *what;
        size_t cap;
        std::vector<In> frames;
        std::vector<bool> kept;          // what each hold() answers
        std::vector<std::string> held;
        bool firstIsKey;
        uint64_t dropped;
    };
    const Case cases[] = {
        {"frames before any key frame stay as they came", 100, {{"p1", false}, {"p2", false}},
         {true, true}, {"p1", "p2"}, false, 0},
        {"a key frame drops the frames before it", 100,
         {{"p1", false}, {"K1", true}, {"p2", false}, {"K2", true}, {"p3", false}},
         {true, true, true, true, true}, {"K2", "p3"}, true, 3},
        {"the cap itself is not past it", 8, {{"KKKK", true}, {"pppp", false}}, {true, true}, {"KKKK", "pppp"}, true,
         0},
        {"a frame past the cap goes with every frame held", 10,
         {{"KKKK", true}, {"pppp", false}, {"qqqq", false}},
         {true, true, false}, {}, false, 3},
        {"after the cap a key frame starts again", 10,
         {{"KKKK", true}, {"pppp", false}, {"qqqq", false}, {"LLLL", true}, {"rr", false}},
         {true, true, false, true, true}, {"LLLL", "rr"}, true, 3},
        {"after the cap the frames held start without a key frame", 10,
         {{"KKKK", true}, {"pppppppppppp", false}, {"rr", false}},
         {true, false, true}, {"rr"}, false, 2},
        {"a key frame larger than the cap is dropped", 4, {{"KKKKK", true}}, {false}, {}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeldFrames held(c.cap);
        std::vector<bool> kept;
        for (const In &f : c.frames)
            kept.push_back(held.hold(reinterpret_cast<const uint8_t *>(f.bytes.data()), f.bytes.size(), f.key));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(heldOf(held), c.held);
        if (held.count() > 0) {
            EXPECT_EQ(held.frame(0).keyFrame, c.firstIsKey);
            for (size_t i = 1; i < held.count(); ++i)
                EXPECT_FALSE(held.frame(i).keyFrame) << "frame " << i;
        }
        EXPECT_EQ(held.dropped(), c.dropped);
    }
}

TEST(HeldFrames, KeepsCopiesAndGivesTheirStorageBack) {
    HeldFrames held;
    std::string key = "key frame";
    std::string next = "next";
    ASSERT_TRUE(held.hold(reinterpret_cast<const uint8_t *>(key.data()), key.size(), true));
    ASSERT_TRUE(held.hold(reinterpret_cast<const uint8_t *>(next.data()), next.size(), false));
    key.assign(key.size(), 'x');  // the caller's bytes are valid during the call only
    next.assign(next.size(), 'y');
    EXPECT_EQ(heldOf(held), (std::vector<std::string>{"key frame", "next"}));
    EXPECT_GT(held.storageBytes(), 0u);
    held.clear();
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.storageBytes(), 0u);
}
