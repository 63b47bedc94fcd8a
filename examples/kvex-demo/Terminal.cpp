#include "Terminal.h"

#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace demo {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int) { gInterrupted = 1; }
}  // namespace

bool stdoutIsTerminal() {
#if defined(_WIN32)
    if (!_isatty(_fileno(stdout)))
        return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false;
    return SetConsoleMode(out, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */) != 0;
#else
    return isatty(fileno(stdout)) == 1;
#endif
}

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

bool interrupted() { return gInterrupted != 0; }

}  // namespace demo
