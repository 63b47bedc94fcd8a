// One row of bench_rtsp_receive's table: what one client cost receiving N
// views over the measurement window.
#pragma once

#include <string>

namespace receivebench {

struct Row {
    double cpu = 0, seconds = 1, mb = 0, rssMb = 0;
    double serverCpu = 0;  // the replay server's CPU seconds in the same window
    double userCpu = 0;    // the part of cpu spent in user space
    int threads = 0;       // 0: the bench did not see the client's processes
    double pssMb = 0;      // of clients of many processes: their Pss summed (0: not measured)
    unsigned long long delivered = 0, served = 0, skipped = 0;
    bool deliveredKnown = false;  // the client counted its frames over the whole run
    int opened = 0;
    std::string absent;  // not empty: the row was not measured, and why
};

}  // namespace receivebench
