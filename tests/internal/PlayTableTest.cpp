// The play table's stream-handle index against a plain model (a walk of the
// map from the smallest play handle, as the lookup is defined), over long
// random runs of inserts, removals and stream moves, with stream handles
// chosen to collide in the hash table and to be shared between sessions;
// then play-handle allocation, detaching a broken stream and the retry
// schedule.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "events/DeviceRetry.h"
#include "live/PlayTable.h"
#include "live/StreamRouteTable.h"

namespace {

using kvex::PlaySession;
using kvex::PlayTable;

// The first session, by play handle, with that stream handle; 0 if none.
int32_t modelLookup(const std::map<int32_t, uint32_t> &model, uint32_t stream) {
    for (const auto &entry : model) {
        if (entry.second == stream)
            return entry.first;
    }
    return 0;
}

void expectSame(const PlayTable &table, const std::map<int32_t, uint32_t> &model,
                const std::vector<uint32_t> &streams) {
    ASSERT_EQ(table.size(), model.size());
    for (uint32_t stream : streams) {
        const kvex::StreamRoute *route = table.findByStream(stream);
        const int32_t expected = modelLookup(model, stream);
        ASSERT_EQ(route != nullptr ? route->playHandle : 0, expected) << "stream " << stream;
        if (route != nullptr) {
            const PlaySession *session = table.find(route->playHandle);
            ASSERT_NE(session, nullptr);
            ASSERT_EQ(session->streamHandle, stream);
            ASSERT_EQ(route->userData, session->userData);
            ASSERT_EQ(route->callback, session->callback);
        }
    }
}

struct HandleSet {
    const char *name;
    std::vector<uint32_t> streams;  // the handles a run draws from
};

// Multiples of 2^16 share the low bits; 1..40 are consecutive; the mix
// reaches the top of the range. Stream 0 is never stored.
std::vector<uint32_t> highBitsOnly() {
    std::vector<uint32_t> s;
    for (uint32_t i = 1; i <= 40; ++i)
        s.push_back(i << 16);
    return s;
}
std::vector<uint32_t> consecutive() {
    std::vector<uint32_t> s;
    for (uint32_t i = 1; i <= 40; ++i)
        s.push_back(i);
    return s;
}
std::vector<uint32_t> mixed() {
    return {1, 2, 0x5001, 0x5002, 0x10000, 0x20000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
            0xFFFFFFFE, 0x9E3779B9, 3, 0x30000, 0xDEADBEEF};
}

TEST(PlayTable, StreamLookupAgreesWithAWalkOfTheTable) {
    const HandleSet runs[] = {{"high bits only", highBitsOnly()},
                        {"consecutive", consecutive()},
                        {"mixed", mixed()}};
    for (const HandleSet &run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 random(12345);
        PlayTable table;
        std::map<int32_t, uint32_t> model;  // play handle -> stream handle
        int32_t nextPlay = 1;
        auto anyStream = [&] { return run.streams[random() % run.streams.size()]; };
        std::vector<uint32_t> probes = run.streams;
        probes.push_back(0);
        probes.push_back(0x12345678);  // never used
        for (int step = 0; step < 4000; ++step) {
            const unsigned what = random() % 10;
            if (what < 4 || model.empty()) {
                PlaySession session;
                session.streamHandle = anyStream();
                session.userData = static_cast<uintptr_t>(nextPlay);
                table.insert(nextPlay, session);
                model[nextPlay] = session.streamHandle;
                ++nextPlay;
            } else {
                auto it = model.begin();
                std::advance(it, static_cast<long>(random() % model.size()));
                const int32_t playHandle = it->first;
                if (what < 8) {
                    PlaySession removed;
                    ASSERT_TRUE(table.erase(playHandle, &removed));
                    EXPECT_EQ(removed.streamHandle, it->second);
                    EXPECT_EQ(removed.userData, static_cast<uintptr_t>(playHandle));
                    model.erase(it);
                    EXPECT_FALSE(table.erase(playHandle, &removed));
                } else {
                    const uint32_t stream = anyStream();
                    ASSERT_TRUE(table.setStream(playHandle, stream, 1));
                    it->second = stream;
                }
            }
            expectSame(table, model, probes);
        }
        // Emptied again, nothing is found.
        while (!model.empty()) {
            ASSERT_TRUE(table.erase(model.begin()->first, nullptr));
            model.erase(model.begin());
        }
        expectSame(table, model, probes);
    }
}

TEST(PlayTable, RefusesStreamZeroAndUnknownPlayHandles) {
    PlayTable table;
    PlaySession session;
    session.streamHandle = 9;
    table.insert(1, session);
    EXPECT_FALSE(table.setStream(1, 0, 1));
    EXPECT_FALSE(table.setStream(2, 10, 1));
    EXPECT_FALSE(table.erase(2, nullptr));
    EXPECT_EQ(table.find(2), nullptr);
    EXPECT_EQ(table.findByStream(0), nullptr);
    ASSERT_NE(table.findByStream(9), nullptr);
    EXPECT_EQ(table.findByStream(9)->playHandle, 1);
}

TEST(StreamRouteTable, GrowsAndShrinksThroughManyCollidingHandles) {
    kvex::StreamRouteTable index;
    constexpr uint32_t kCount = 5000;
    for (uint32_t i = 1; i <= kCount; ++i)
        index.obtain(i << 12).route.playHandle = static_cast<int32_t>(i);
    EXPECT_EQ(index.size(), kCount);
    // Remove every other one, then check all.
    for (uint32_t i = 1; i <= kCount; i += 2)
        index.erase(i << 12);
    for (uint32_t i = 1; i <= kCount; ++i) {
        const auto *entry = index.find(i << 12);
        if (i % 2 == 1) {
            EXPECT_EQ(entry, nullptr) << i;
        } else {
            ASSERT_NE(entry, nullptr) << i;
            EXPECT_EQ(entry->route.playHandle, static_cast<int32_t>(i));
        }
    }
    EXPECT_EQ(index.size(), kCount / 2);
}

}  // namespace

namespace {

// Play handles after the largest one: from 1 again, past those in use,
// never 0 or negative, whatever the last one handed out was.
TEST(PlayHandleTest, TheNextHandleIsPositiveAndNotInUse) {
    PlayTable table;
    PlaySession session;
    session.streamHandle = 0x5001;
    for (int32_t handle : {1, 2, 3, 0x7FFFFFFF})
        table.insert(handle, session);
    const struct {
        int32_t last;
        int32_t next;
    } cases[] = {
        {0, 4}, {3, 4}, {4, 5}, {0x7FFFFFFE, 4}, {0x7FFFFFFF, 4}, {-1, 4}, {INT32_MIN, 4},
        {0x7FFFFFF0, 0x7FFFFFF1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(table.nextFreeHandle(c.last), c.next) << "after " << c.last;
    PlayTable empty;
    EXPECT_EQ(empty.nextFreeHandle(0x7FFFFFFF), 1);
    EXPECT_EQ(empty.nextFreeHandle(0), 1);
}

// A broken stream leaves every view that had it; the index forgets it.
TEST(PlayHandleTest, DetachingAStreamTakesItFromEverySessionThatHasIt) {
    PlayTable table;
    PlaySession session;
    session.streamHandle = 0x5001;
    table.insert(1, session);
    table.insert(2, session);
    session.streamHandle = 0x5002;
    table.insert(3, session);
    std::vector<int32_t> detached;
    table.detachStream(0x5001, 0, &detached);
    EXPECT_EQ(detached, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(table.findByStream(0x5001), nullptr);
    EXPECT_EQ(table.find(1)->streamHandle, 0u);
    EXPECT_EQ(table.find(2)->streamHandle, 0u);
    ASSERT_NE(table.findByStream(0x5002), nullptr);
    EXPECT_EQ(table.findByStream(0x5002)->playHandle, 3);
    ASSERT_TRUE(table.setStream(2, 0x5003, 1));
    EXPECT_EQ(table.findByStream(0x5003)->playHandle, 2);
    table.detachStream(0x5001, 9, &detached);  // nobody has it any more
    EXPECT_EQ(detached.size(), 2u);
}

// A break reported before a session's open began leaves that session on the
// (reused) handle; the ones opened before the break lose it, and none of
// them is to close it, as it is the later session's stream now.
TEST(PlayHandleTest, DetachingAStreamSparesTheSessionsOpenedAfterTheBreak) {
    struct Row {
        uint64_t breakAfter;  // the number of the latest open begun at the break
        std::vector<int32_t> detached;
        int32_t routeTo;      // 0: the stream has no route left
        uint32_t broken1;     // session 1's broken stream to close
    };
    const Row rows[] = {
        {4, {1, 3}, 2, 0},  // session 2 (open 5) keeps the stream
        {5, {1, 2, 3}, 0, 0x5001},
        {1, {}, 1, 0},  // every open came later: nothing changes
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.breakAfter);
        PlayTable table;
        PlaySession session;
        session.streamHandle = 0x5001;
        const uint64_t opens[] = {2, 5, 3};
        for (int32_t playHandle = 1; playHandle <= 3; ++playHandle) {
            session.openedBy = opens[playHandle - 1];
            table.insert(playHandle, session);
        }
        std::vector<int32_t> detached;
        table.detachStream(0x5001, row.breakAfter, &detached);
        EXPECT_EQ(detached, row.detached);
        const kvex::StreamRoute *route = table.findByStream(0x5001);
        EXPECT_EQ(route == nullptr ? 0 : route->playHandle, row.routeTo);
        EXPECT_EQ(table.sessionsOn(0x5001), 3u - row.detached.size());
        EXPECT_EQ(table.find(1)->brokenStream, row.broken1);
        for (int32_t playHandle : row.detached)
            EXPECT_EQ(table.find(playHandle)->streamHandle, 0u);
    }
}

}  // namespace

namespace {

// The retry schedule: at once first, then growing, and however long a
// device stays away (ten minutes of failures and more) never longer than
// half a second between attempts, so a device that is back is used again
// within one wait plus one attempt.
TEST(RetryScheduleTest, ShortFirstRetriesAndACapWellBelowASecond) {
    using std::chrono::milliseconds;
    EXPECT_EQ(kvex::RetryDelay(0), milliseconds(0));
    EXPECT_GT(kvex::RetryDelay(1), milliseconds(0));
    EXPECT_LE(kvex::RetryDelay(1), milliseconds(100));
    for (int failures = 1; failures < 2000; ++failures) {
        ASSERT_GE(kvex::RetryDelay(failures), kvex::RetryDelay(failures - 1)) << failures;
        ASSERT_LE(kvex::RetryDelay(failures), milliseconds(500)) << failures;
    }
    EXPECT_EQ(kvex::RetryDelay(1200), milliseconds(500));  // ten minutes of 500 ms waits
    EXPECT_EQ(kvex::RetryDelay(-3), milliseconds(0));
}

}  // namespace
