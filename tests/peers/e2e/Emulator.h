// The ONVIF emulator as a child process of a test: started with the given
// cameras (each a 'key=value ...' line), ready once it printed its READY
// line, ended by its process id (SIGTERM, then SIGKILL) in the destructor or
// stop(). Its control channel (HTTP on 127.0.0.1) reads and changes the
// cameras' state. Used from the test's main thread only.
#ifndef KVEX_PEERS_EMULATOR_H
#define KVEX_PEERS_EMULATOR_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace peers {

class Emulator {
public:
    // options: further emulator options ("--discovery").
    explicit Emulator(const std::vector<std::string> &cameras, const std::vector<std::string> &options = {});
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    bool ready() const { return controlPort_ != 0; }
    void stop();

    // One camera's state ('key=value' lines of GET /state?format=lines), by
    // index (1-based) or address; empty when the channel does not answer.
    std::map<std::string, std::string> state(const std::string &camera) const;
    double number(const std::string &camera, const std::string &key) const;
    // POST to the control channel, e.g. "/reboot?camera=1&seconds=3"; true
    // on status 200.
    bool post(const std::string &pathAndQuery) const;

private:
    std::string request(const std::string &method, const std::string &pathAndQuery,
                        int *status) const;

    pid_t pid_ = -1;
    int controlPort_ = 0;
};

// Where the emulator lives in the source tree (set by CMake).
std::string emulatorScript();

}  // namespace peers

#endif
