// The live status: a table of the views and one of the cameras, laid out to
// the terminal's width and redrawn in place on a terminal (at once after a
// resize); printed as a plain block every few seconds otherwise (fitted to
// the width when it is known), and once more at the end in any case.
// Message lines from the callbacks are printed above it. Main thread only.
#ifndef KVEX_DEMO_STATUS_DISPLAY_H
#define KVEX_DEMO_STATUS_DISPLAY_H

#include <string>
#include <vector>

#include "DemoState.h"

namespace demo {

class StatusDisplay {
public:
    // terminal: redraw in place (standard output takes cursor control and
    // its size can be read).
    StatusDisplay(Demo &demo, bool terminal, double durationS);

    // Prints a line above the status block, stamped with `ms` (the demo's
    // clock; -1: now).
    void say(const std::string &line, int64_t ms = -1);
    // Prints the queued callback messages, then the block when it is due.
    void tick();
    // Prints the queued messages and a last block with the final figures;
    // later output goes below it.
    void close();

private:
    std::vector<std::string> blockLines(bool sample);
    void eraseBlock(int columnsNow);
    // Terminal: after a resize, erases the block and takes the new size.
    bool noticeResize();
    void drawBlock(bool sample);

    Demo &demo_;
    bool terminal_;
    double durationS_;
    int64_t startedMs_;
    int columns_ = 0;  // width laid out for; 0 no limit
    int rows_ = 0;     // terminal: its height, which the block must not exceed
    int64_t lastDrawMs_ = -1;
    std::vector<size_t> drawnLengths_;  // terminal: the block's lines now on screen
};

}  // namespace demo

#endif
