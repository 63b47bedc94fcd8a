// The live status: one line per view and one per camera, redrawn in place on
// a terminal, printed as a plain block every few seconds otherwise. Message
// lines from the callbacks are printed above it. Main thread only.
#ifndef KVEX_DEMO_STATUS_DISPLAY_H
#define KVEX_DEMO_STATUS_DISPLAY_H

#include <string>
#include <vector>

#include "DemoState.h"

namespace demo {

class StatusDisplay {
public:
    StatusDisplay(Demo &demo, bool terminal, double durationS);

    // Prints a line above the status block.
    void say(const std::string &line);
    // Prints the queued callback messages, then the block when it is due.
    void tick();
    // Final redraw; later output goes below the block.
    void close();

private:
    std::vector<std::string> blockLines(double windowS);
    void eraseBlock();
    void drawBlock(double windowS);

    Demo &demo_;
    bool terminal_;
    double durationS_;
    int64_t startedMs_;
    int64_t lastDrawMs_ = -1;
    int drawnLines_ = 0;  // terminal: lines of the block now on screen
};

}  // namespace demo

#endif
