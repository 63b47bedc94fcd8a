// The demo's terminal: whether standard output is one, cursor control for
// the live status, and Ctrl-C.
#ifndef KVEX_DEMO_TERMINAL_H
#define KVEX_DEMO_TERMINAL_H

namespace demo {

// True when standard output is a terminal that takes ANSI cursor control
// (on Windows, once virtual-terminal processing could be switched on).
bool stdoutIsTerminal();

// Ctrl-C (SIGINT) sets a flag instead of ending the process.
void catchInterrupt();
bool interrupted();

}  // namespace demo

#endif
