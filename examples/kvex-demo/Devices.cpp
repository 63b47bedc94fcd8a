#include "Devices.h"

#include <cstdio>
#include <cstring>

#include "Callbacks.h"
#include "Terminal.h"

namespace demo {

namespace {

// A PTZ command as the interface numbers it, named by what the virtual
// camera does with it.
struct PtzStep {
    const char *what;
    int32_t command;
    int32_t param1;
    int32_t param2;
    bool expected;  // whether the library should accept it
};

const PtzStep kPtzSteps[] = {
    {"right", 3, 0, 10, true},
    {"up", 0, 0, 4, true},
    {"zoom-in", 4, 0, 5, true},
    {"preset-set", 37, 1, 0, true},
    {"left", 2, 0, 20, true},
    {"preset-goto", 39, 1, 0, true},
    {"command 10", 10, 0, 0, false},  // not an interface command
};

constexpr int kMaxChannels = 32;

std::string hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

void addCamera(Demo *demo, const Options &options, const std::string &address, int32_t port,
               const std::string &name, const char *namedBy) {
    auto camera = std::make_unique<Camera>();
    camera->number = static_cast<int>(demo->cameras.size()) + 1;
    camera->address = address;
    camera->port = port;
    camera->name = name;
    camera->namedBy = namedBy;
    const auto own = options.perAddress.find(address);
    const Credentials &credentials = own != options.perAddress.end() ? own->second : options.defaults;
    camera->user = credentials.user;
    camera->password = credentials.password;
    demo->cameras.push_back(std::move(camera));
}

}  // namespace

bool chooseCameras(const Options &options, const std::vector<FoundDevice> &found, Demo *demo,
                   std::string *error) {
    for (size_t i = 0; i < found.size(); ++i) {
        bool wanted = options.cameras.empty();
        for (const std::string &choice : options.cameras)
            wanted = wanted || choice == found[i].address || choice == std::to_string(i + 1);
        if (wanted)
            addCamera(demo, options, found[i].address, found[i].port, found[i].name,
                      options.cameras.empty() ? "" : "--cameras");
    }
    for (const std::string &choice : options.cameras) {
        bool matched = false;
        for (size_t i = 0; i < found.size(); ++i)
            matched = matched || choice == found[i].address || choice == std::to_string(i + 1);
        if (!matched) {
            *error = "--cameras: no camera " + choice + " was found (the search found " +
                     std::to_string(found.size()) + " device" + (found.size() == 1 ? "" : "s") +
                     (found.empty() ? "" : ", table numbers 1 to " + std::to_string(found.size())) +
                     ")";
            return false;
        }
    }
    // Not found by the search (or there was none): named by the address.
    for (const ExtraLogin &extra : options.extraLogins)
        addCamera(demo, options, extra.address, extra.port, extra.address, "--login");
    return true;
}

int logIn(const KvexLibrary &library, Demo &demo) {
    int loggedIn = 0;
    for (auto &camera : demo.cameras) {
        if (interrupted())
            break;
        LoginOutputRecord record{};
        // The virtual network's convention: address text, port, user text, password text.
        const int32_t login = library.LoginDevice(
            reinterpret_cast<uintptr_t>(camera->address.c_str()),
            static_cast<uintptr_t>(camera->port), reinterpret_cast<uintptr_t>(camera->user.c_str()),
            reinterpret_cast<uintptr_t>(camera->password.c_str()), &record, 0);
        camera->login.store(login);
        camera->loginTried = true;
        std::printf("Login %-15s port %-5d as %-8s %s\n", camera->address.c_str(), camera->port,
                    camera->user.c_str(),
                    login != 0 ? ("ok, handle " + hex(login)).c_str() : "FAILED");
        std::fflush(stdout);
        loggedIn += login != 0 ? 1 : 0;
    }
    return loggedIn;
}

void openViews(const KvexLibrary &library, Demo &demo) {
    for (auto &camera : demo.cameras) {
        const int32_t login = camera->login.load();
        if (login == 0)
            continue;
        std::string opened;
        for (int32_t channel = 0; channel < kMaxChannels && !interrupted(); ++channel) {
            auto view = std::make_unique<View>();
            view->camera = camera.get();
            view->channel = channel;
            view->number = static_cast<int>(demo.views.size()) + 1;
            const int32_t play = library.StartRealPlay(login, channel, 0, 0, &onStreamData,
                                                       reinterpret_cast<uintptr_t>(view.get()), 0);
            if (play == 0)
                break;
            view->playHandle = play;
            opened += (opened.empty() ? "" : ", ") + std::string("ch") + std::to_string(channel) +
                      " -> play handle " + std::to_string(play);
            demo.views.push_back(std::move(view));
        }
        std::printf("Live view %-20s %s\n", cameraLabel(*camera).c_str(),
                    opened.empty() ? "none opened" : opened.c_str());
        std::fflush(stdout);
        if (interrupted())
            break;
    }
    std::fflush(stdout);
}

bool exercisePtzAndClock(const KvexLibrary &library, Demo &demo, StatusDisplay &display) {
    for (auto &camera : demo.cameras) {
        if (interrupted())
            return false;
        const int32_t login = camera->login.load();
        if (login == 0)
            continue;
        std::string accepted, other;
        for (const PtzStep &step : kPtzSteps) {
            PtzCtrlParam param{};
            param.param1 = step.param1;
            param.param2 = step.param2;
            const bool ok = library.SendPtzCtrl(login, 0, step.command, &param, 0, 0, 0);
            std::string &list = ok && step.expected ? accepted : other;
            list += (list.empty() ? "" : ", ") + std::string(step.what) +
                    (ok == step.expected ? "" : ok ? " ACCEPTED" : " FAILED");
            if (!ok && !step.expected)
                list += " refused";
        }
        display.say("PTZ " + cameraLabel(*camera) + ": " + (accepted.empty() ? "none" : accepted) +
                    " ok" + (other.empty() ? "" : "; " + other));

        const bool seen = camera->clockSeen.load();
        const double offsetS = static_cast<double>(camera->clockOffsetUs.load()) / 1e6;
        const bool synced = library.SynDeviceTime(login);
        char before[64] = "its clock not seen yet";
        if (seen)
            std::snprintf(before, sizeof before, "its clock was %.1f s %s", offsetS < 0 ? -offsetS : offsetS,
                          offsetS < 0 ? "behind" : "ahead");
        display.say("Time sync " + cameraLabel(*camera) + ": " + (synced ? "ok" : "FAILED") + " (" +
                    before + ")");
    }
    return true;
}

void closeViews(const KvexLibrary &library, Demo &demo) {
    for (auto &view : demo.views) {
        library.StopRealPlay(view->playHandle, 0, 0);
        view->stopped.store(true);
    }
}

void logOut(const KvexLibrary &library, Demo &demo) {
    for (auto &camera : demo.cameras) {
        const int32_t login = camera->login.load();
        if (login != 0)
            library.Logout(login);
    }
}

}  // namespace demo
