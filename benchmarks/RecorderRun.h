// bench_rtsp_receive's recorder run: many cameras, each a device of
// bench_device_farm (SOAP with the connection watch and the PullPoint
// events live) with several views, received in a child process of their
// own (bench_view_receiver: through the adapter with the open OnvifSDK
// beneath, or through the open OnvifSDK alone), side by side with the bare
// floor over the same windows. Runs on the bench's main thread; ends every
// process it starts.
#pragma once

#include <string>
#include <vector>

namespace receivebench {

struct RecorderOptions {
    int cameras = 256;
    int viewsPerCamera = 16;
    bool adapter = true;   // false: the open OnvifSDK's exports directly
    int servers = 0;       // replay servers a side; 0: one a 1,024 views
    int eventMs = 20000;   // each device's motion event period (0: none)
    double seconds = 10, warmup = 3;
    int windows = 5;
    int pinFrom = -1;      // >= 0: servers, receiver, floor's servers, floor on CPUs from there
    std::string clip, self, trace;  // trace: ONVIF_TRACE for the receiver, empty for none
    // Through the adapter, after the windows: for each length, the
    // receiver's replay servers close every session and stop listening for
    // that long, and each view's time from their listening again to its
    // first frame (the adapter's reopen) is measured.
    std::vector<int> outagesMs;
};

// Prints the run's table; 0 when every view opened, delivered and resumed
// after each outage, 1 otherwise.
int runRecorder(const RecorderOptions &options);

}  // namespace receivebench
