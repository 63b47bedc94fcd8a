// A QThread that runs one routine with one argument instead of an event loop.
#ifndef KVEX_EVENTS_CMYTHREAD_H
#define KVEX_EVENTS_CMYTHREAD_H

#include <QThread>
#include <cstdint>

#include "KvexOnvif.h"

class CMyThread : public QThread {
    Q_OBJECT

public:
    // The routine the thread runs; its result is ignored.
    typedef int32_t(KVEX_STDCALL *Routine)(void *argument);

    explicit CMyThread(QObject *parent = nullptr);
    // Neither stops nor waits for a thread still running: run() only calls
    // the routine and returns when it does, with no event loop for the
    // exit(0) made here to end. The owner makes the routine return and
    // waits for the thread before destroying it.
    ~CMyThread() override;

    // Called by the owner while the thread is not running, before start().
    void SetRoutine(Routine routine, void *argument);

    // Blocks the calling thread for the given number of milliseconds.
    static void SleepMs(uint32_t milliseconds);

protected:
    // Runs on the new thread: calls the routine once, if one is set.
    void run() override;

private:
    Routine routine_ = nullptr;
    void *argument_ = nullptr;
};

#endif
