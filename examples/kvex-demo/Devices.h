// What the demo does with its cameras through the library: choose them,
// log in, open a live view on every channel, PTZ and time sync, and close
// everything again. Main thread only.
#ifndef KVEX_DEMO_DEVICES_H
#define KVEX_DEMO_DEVICES_H

#include <string>
#include <vector>

#include "DemoState.h"
#include "KvexLibrary.h"
#include "Options.h"
#include "Search.h"
#include "StatusDisplay.h"

namespace demo {

// The cameras to use: those found (all, or as --cameras selects) and the
// --login addresses. False with *error set for a selection that names no
// camera found.
bool chooseCameras(const Options &options, const std::vector<FoundDevice> &found, Demo *demo,
                   std::string *error);

// Logs in to every camera, up to a Ctrl-C; returns how many logins succeeded.
int logIn(const KvexLibrary &library, Demo &demo);

// Opens channel 0, 1, ... of each logged-in camera until one is refused (or
// Ctrl-C).
void openViews(const KvexLibrary &library, Demo &demo);

// A few PTZ commands, then time synchronisation, on each logged-in camera;
// false when a Ctrl-C cut it short.
bool exercisePtzAndClock(const KvexLibrary &library, Demo &demo, StatusDisplay &display);

void closeViews(const KvexLibrary &library, Demo &demo);
void logOut(const KvexLibrary &library, Demo &demo);

}  // namespace demo

#endif
