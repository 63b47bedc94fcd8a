// The SOAP replies of bench_device_farm's devices: device, media and
// events services of one camera with `channels` video sources (one profile
// each: token pN, source sN). Pure: no I/O, no clock of its own (the caller
// passes the time). Credentials are not checked: the farm stands for cameras
// that accept the recorder, so that the bench measures the client.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace devicefarm {

struct DeviceView {
    std::string base;                     // http://HOST:PORT, the device's own address
    std::vector<std::string> streamUris;  // GetStreamUri's answer, a channel each
};

// The operation a request body asks for (the local name of the first
// element inside Body), or empty.
std::string operationOf(const std::string &body);

// The seconds of a PullMessages Timeout (PT10S: 10), or fallback.
int pullTimeoutOf(const std::string &body, int fallback);

// The HTTP reply (head and body, Connection: close) to an operation;
// a SOAP fault for one the farm does not know. now: the device's clock.
std::string replyTo(const DeviceView &device, const std::string &operation, const std::string &body,
                    std::time_t now);

// The PullMessages reply: no message, or one motion message of a channel
// (raised or cleared).
std::string pullReply(std::time_t now, int channel = -1, bool raised = false);

}  // namespace devicefarm
