#include "CMyThread.h"

#include "../support/Mutex.h"

CMyThread::CMyThread(QObject *parent) : QThread(parent) {}

CMyThread::~CMyThread() {
    if (isRunning())
        exit(0);
}

void CMyThread::SetRoutine(Routine routine, void *argument) {
    routine_ = routine;
    argument_ = argument;
    // QThread::start orders these writes before run(); TSan cannot see that
    // inside Qt, so the edge is stated here and taken in run().
    kvex::tsanRelease(this);
}

void CMyThread::SleepMs(uint32_t milliseconds) {
    QThread::msleep(milliseconds);
}

void CMyThread::run() {
    kvex::tsanAcquire(this);
    if (routine_ != nullptr)
        routine_(argument_);
    kvex::tsanRelease(this);
}
