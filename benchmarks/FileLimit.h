// Every bench process that holds thousands of sockets raises its limit of
// open files first: RLIMIT_NOFILE's soft limit to its hard limit.
#pragma once

#include <sys/resource.h>

namespace benchlimits {

inline void raiseFileLimit() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace benchlimits
