// The demo's terminal: whether standard output is one that takes cursor
// control, how wide it is, and Ctrl-C.
#ifndef KVEX_DEMO_TERMINAL_H
#define KVEX_DEMO_TERMINAL_H

namespace demo {

// True when standard output is a terminal that takes ANSI cursor control:
// not TERM=dumb, and on Windows once virtual-terminal processing could be
// switched on.
bool stdoutIsTerminal();

// The size of the terminal on standard output (TIOCGWINSZ,
// GetConsoleScreenBufferInfo); zeros when it cannot be read. Cheap enough
// to call on every tick, which is how a resize is noticed.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};
TerminalSize terminalSize();

// Ctrl-C (SIGINT): the first sets a flag that every phase of the demo
// checks; a second ends the process at once with status 130.
void catchInterrupt();
bool interrupted();

// Flushes standard output, ends a partly written line, then writes
// "kvex-demo: <text>" on standard error.
void printError(const char *text);

// Main thread, after writing to standard output: whether its last line is
// unfinished (the search's progress dots), for printError.
void noteOpenLine(bool open);

}  // namespace demo

#endif
