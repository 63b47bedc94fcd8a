// CMyThread, which the interface never shows: Qt's casts know it as a class
// of its own (its Q_OBJECT), and how it runs its routine.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>

#include "support/Mutex.h"
#include "events/CMyThread.h"

namespace {

TEST(CMyThreadMetaObject, CastsToItselfAndDefersToQThreadOtherwise) {
    CMyThread thread;
    QThread &asThread = thread;
    EXPECT_EQ(thread.qt_metacast("CMyThread"), static_cast<void *>(&thread));
    EXPECT_EQ(thread.qt_metacast(nullptr), nullptr);
    for (const char *name : {"QThread", "QObject", "QTimer", "cmythread", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thread.qt_metacast(name), asThread.QThread::qt_metacast(name));
    }
    EXPECT_EQ(thread.qt_metacast("QThread"), static_cast<void *>(&asThread));
    EXPECT_EQ(qobject_cast<CMyThread *>(static_cast<QObject *>(&thread)), &thread);
}

std::atomic<int> g_calls{0};
std::atomic<void *> g_argument{nullptr};

int32_t KVEX_STDCALL recordingRoutine(void *argument) {
    g_argument.store(argument);
    g_calls.fetch_add(1);
    return 99;  // ignored
}

TEST(CMyThreadRun, WithoutARoutineTheThreadEndsAtOnce) {
    g_calls.store(0);
    CMyThread thread;
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    kvex::tsanAcquire(&thread);  // run() released it; TSan does not see wait()
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(g_calls.load(), 0);
}

TEST(CMyThreadRun, TheRoutineRunsOnceWithItsArgumentAndCanRunAgain) {
    g_calls.store(0);
    int marker = 0;
    CMyThread thread;
    thread.SetRoutine(&recordingRoutine, &marker);
    thread.start(QThread::InheritPriority);
    ASSERT_TRUE(thread.wait(10000));
    kvex::tsanAcquire(&thread);  // run() released it; TSan does not see wait()
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(g_argument.load(), &marker);
    // Started again with a new argument once it has ended.
    int other = 0;
    thread.SetRoutine(&recordingRoutine, &other);
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    kvex::tsanAcquire(&thread);  // run() released it; TSan does not see wait()
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(g_argument.load(), &other);
}

int g_runs = 0;  // plain: each run's increment must follow the one before

int32_t KVEX_STDCALL countingRoutine(void *argument) {
    ++g_runs;
    static_cast<std::atomic<bool> *>(argument)->store(true, std::memory_order_relaxed);
    return 0;
}

// Started again with the same routine, a run follows the run before it:
// what the first wrote, the second may use. Qt orders them (the start only
// happens once the thread is finished) but TSan cannot see that: the owner
// here waits for the end by polling a relaxed flag and isFinished(), neither
// of which TSan counts as an edge, so only the edge run() takes orders the
// two increments.
TEST(CMyThreadRun, ARestartedRoutineFollowsItsEarlierRun) {
    g_runs = 0;
    std::atomic<bool> ran{false};
    CMyThread thread;
    thread.SetRoutine(&countingRoutine, &ran);
    for (int round = 1; round <= 2; ++round) {
        ran.store(false, std::memory_order_relaxed);
        thread.start();
        QElapsedTimer timer;
        timer.start();
        while (!(ran.load(std::memory_order_relaxed) && thread.isFinished()) &&
               timer.elapsed() < 10000)
            CMyThread::SleepMs(1);
        ASSERT_TRUE(thread.isFinished()) << "round " << round;
        // isFinished() turns true a moment before Qt's finish code is done;
        // a wait() or start() that had to block for it would give TSan an
        // edge through Qt's wait condition and hide a missing one.
        CMyThread::SleepMs(20);
        ASSERT_TRUE(thread.wait(10000));
    }
    kvex::tsanAcquire(&thread);  // run() released it; TSan does not see wait()
    EXPECT_EQ(g_runs, 2);
}

TEST(CMyThreadRun, SleepMsBlocksAtLeastThatLong) {
    QElapsedTimer timer;
    timer.start();
    CMyThread::SleepMs(20);
    EXPECT_GE(timer.elapsed(), 19);
}

}  // namespace
