// The other clients bench_rtsp_receive measures, after the open library and
// the floor and each from a replay server of its own: GStreamer's rtspsrc
// in one Python process (gst-receive.py) and FFmpeg, one process per view.
// A peer that is not installed gives a row with absent set. Both run on the
// bench's main thread and leave no process behind.
#pragma once

#include <string>

#include "ReceiveRow.h"

namespace receivebench {

Row receiveGStreamer(const std::string &clip, int views, double seconds, double warmup);
Row receiveFfmpeg(const std::string &clip, int views, double seconds, double warmup);

}  // namespace receivebench
