#include "support/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/Limits.h"

namespace onvifopen {
namespace {

struct TraceSink {
    std::mutex mutex;  // guards file and every write to it
    FILE *file = nullptr;

    TraceSink() {
        const char *target = std::getenv("ONVIF_TRACE");
        if (target == nullptr || *target == '\0')
            return;
        if (std::strcmp(target, "-") == 0) {
            file = stderr;
        } else {
            file = std::fopen(target, "a");  // closed by the system at exit
        }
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
    std::lock_guard<std::mutex> lock(s.mutex);
    std::fprintf(s.file, "onvif %lld.%03lld %s\n", static_cast<long long>(ms / 1000),
                 static_cast<long long>(ms % 1000), line);
    std::fflush(s.file);
}

}  // namespace onvifopen
