/*
 * Tells the demo what standard output can do and turns Ctrl-C into a flag for its loops to poll.
 * The handler set by catchInterrupt only raises that flag on the first signal, leaving the main
 * thread to shut down in order; a second signal ends the process from inside the handler.
 * printError depends on noteOpenLine having been told whether standard output stands in mid-line.
 */
#include "Terminal.h"

#include "ExitStatus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace demo {

namespace {
volatile std::sig_atomic_t gInterrupts = 0;
bool gOpenLine = false;  // main thread only

constexpr char kQuitAtOnce[] = "\nkvex-demo: second Ctrl-C: quitting at once\n";
// On standard output, as every run's last line (what was still buffered
// there is lost).
constexpr char kQuitResult[] = "\nResult: INTERRUPTED: quit at once\n";

extern "C" void onInterrupt(int) {
    // Only write and _exit are used here: stdio and exit handlers are not safe inside a signal
    // handler.
    if (gInterrupts != 0) {
#if defined(_WIN32)
        _write(2, kQuitAtOnce, sizeof kQuitAtOnce - 1);
        _write(1, kQuitResult, sizeof kQuitResult - 1);
#else
        ssize_t ignored = write(2, kQuitAtOnce, sizeof kQuitAtOnce - 1);
        ignored = write(1, kQuitResult, sizeof kQuitResult - 1);
        (void)ignored;
#endif
        _exit(kExitInterrupted);
    }
    gInterrupts = 1;
    // The Windows runtime resets the handler before calling it.
    std::signal(SIGINT, onInterrupt);
}
}  // namespace

bool stdoutIsTerminal() {
    const char *term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return false;
#if defined(_WIN32)
    if (!_isatty(_fileno(stdout)))
        return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false;
    // Adds to the current mode; a console that refuses the bit counts as no terminal.
    return SetConsoleMode(out, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */) != 0;
#else
    return isatty(fileno(stdout)) == 1;
#endif
}

TerminalSize terminalSize() {
    TerminalSize size;
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info))
        return size;
    // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
    size.columns = info.srWindow.Right - info.srWindow.Left + 1;
    size.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
#else
    struct winsize window {};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &window) != 0)
        return size;
    size.columns = window.ws_col;
    size.rows = window.ws_row;
#endif
    // One zero dimension clears both, so a caller may test columns alone.
    if (size.columns <= 0 || size.rows <= 0)
        return TerminalSize{};
    return size;
}

void catchInterrupt() { std::signal(SIGINT, onInterrupt); }

bool interrupted() { return gInterrupts != 0; }

void noteOpenLine(bool open) { gOpenLine = open; }

void printError(const char *text) {
    if (gOpenLine)
        std::fputc('\n', stdout);
    // The line is ended now, so a second error in a row adds no blank line.
    gOpenLine = false;
    std::fflush(stdout);
    std::fprintf(stderr, "kvex-demo: %s\n", text);
    std::fflush(stderr);
}

}  // namespace demo
