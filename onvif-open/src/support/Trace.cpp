#include "support/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/Limits.h"
#include "support/Lock.h"

namespace onvifopen {
namespace {

// The trace's target, named by ONVIF_TRACE once ("-": stderr; else a file
// opened for appending, closed by the system at exit); null when tracing
// is off.
FILE *openTarget() {
    const char *target = std::getenv("ONVIF_TRACE");
    if (target == nullptr || *target == '\0')
        return nullptr;
    if (std::strcmp(target, "-") == 0)
        return stderr;
    return std::fopen(target, "a");
}

struct TraceSink {
    FILE *const file = openTarget();  // set once, read without the lock
    Lock lock;                        // one line written at a time

    // Writes line with its time stamp and flushes it. Any thread.
    void write(long long ms, const char *line) KVEX_EXCLUDES(lock) {
        Held held(lock);
        std::fprintf(file, "onvif %lld.%03lld %s\n", ms / 1000, ms % 1000, line);
        std::fflush(file);
    }
};

TraceSink &sink() {
    // Never destroyed: the library's threads may trace while a process that
    // did not call UnInit ends (every line is flushed as it is written).
    static TraceSink *instance = new TraceSink;
    return *instance;
}

}  // namespace

bool traceEnabled() { return sink().file != nullptr; }

void trace(const char *format, ...) {
    TraceSink &s = sink();
    if (s.file == nullptr)
        return;
    char line[limits::kTraceLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    s.write(static_cast<long long>(ms), line);
}

}  // namespace onvifopen
