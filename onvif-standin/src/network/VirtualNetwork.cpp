#include "VirtualNetwork.h"

#include <cstdio>
#include <cstring>

#include "../Handlers.h"
#include "../StdcallProbe.h"
#include "KeepLoaded.h"
#include "OnvifStandInFrame.h"
#include "OnvifValues.h"

// The notices the network sends are the ones the adapter reads.
static_assert(ONVIF_STANDIN_NOTICE_LOST == ONVIF_SDK_CONNECTION_LOST, "connection lost");
static_assert(ONVIF_STANDIN_NOTICE_BACK == ONVIF_SDK_CONNECTION_BACK, "connection back");

namespace onvifstandin::network {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSchedulerTick = std::chrono::milliseconds(20);
constexpr size_t kMaxLoginText = 256;

int64_t hostNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool readText(uintptr_t value, std::string *text) {
    if (value < ONVIF_SDK_LOWEST_TEXT_ADDRESS)
        return false;
    const char *chars = reinterpret_cast<const char *>(value);
    size_t length = 0;
    while (length < kMaxLoginText && chars[length] != '\0')
        ++length;
    if (length == kMaxLoginText)
        return false;
    text->assign(chars, length);
    return true;
}

void copyText(char *field, size_t fieldSize, const std::string &text) {
    const size_t length = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

VirtualNetwork &virtualNetwork() {
    // Never destroyed: a process that ends without ONVIF_SDK_UnInit still
    // has the network's threads running while static objects are destroyed
    // (a joinable std::thread destroyed there ends the process in
    // std::terminate); the system takes the network with the process.
    static VirtualNetwork *instance = new VirtualNetwork;
    return *instance;
}

int32_t VirtualNetwork::powerOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return 1;
    std::optional<NetworkConfig> config = loadNetwork();
    if (!config)
        return 0;  // the network stays off: every operation fails
    config_ = std::move(*config);
    cameras_.clear();
    reboots_.clear();
    for (size_t i = 0; i < config_.cameras.size(); ++i) {
        cameras_.emplace_back(config_.cameras[i], static_cast<int>(i) + 1);
        reboots_.emplace_back(config_.cameras[i].rebootAtMs, config_.cameras[i].rebootMs);
    }
    alarms_ = std::make_unique<AlarmGenerator>(config_.alarmPeriodMs, config_.alarmHoldMs,
                                               config_.seed);
    logins_.clear();
    streams_.clear();
    poweredOnAt_ = Clock::now();
    running_ = true;
    keepLibraryLoaded();  // the threads below run this library's code
    scheduler_ = std::thread([this] { schedulerLoop(); });
    return 1;
}

void VirtualNetwork::powerOff() {
    std::vector<std::thread> threads;
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasRunning = running_;
        running_ = false;
        if (scheduler_.joinable())
            threads.push_back(std::move(scheduler_));
        for (auto &entry : streams_) {
            handlers().closeStream(entry.first);
            if (entry.second.feeder.joinable())
                threads.push_back(std::move(entry.second.feeder));
        }
        streams_.clear();
        logins_.clear();
        for (auto &thread : finished_)
            threads.push_back(std::move(thread));
        finished_.clear();
    }
    wake_.notify_all();
    for (auto &thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();  // powered off from one of our own handler calls
        else
            thread.join();
    }
    if (wasRunning && stackFaults().load() > 0)
        std::fprintf(stderr, "OnvifSDK stand-in: %d handler calls left the stack displaced\n",
                     static_cast<int>(stackFaults().load()));
}

int32_t VirtualNetwork::search(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords,
                               int32_t *count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_)
        return 0;
    const Clock::time_point done = Clock::now() + std::chrono::milliseconds(config_.searchMs);
    wake_.wait_until(lock, done, [this] { return !running_; });
    if (!running_)
        return 0;
    int32_t found = 0;
    for (const Camera &camera : cameras_) {
        if (records == nullptr || found >= maxRecords)
            break;
        if (!camera.reachable())
            continue;
        ONVIF_SDK_DeviceInfo &record = records[found++];
        std::memset(&record, 0, sizeof record);
        record.deviceKind = camera.spec().kind;
        copyText(record.firstText, sizeof record.firstText, camera.spec().address);
        copyText(record.secondText, sizeof record.secondText, camera.spec().name);
        record.numericValue = camera.spec().port;
    }
    if (count != nullptr)
        *count = found;
    return 1;
}

int32_t VirtualNetwork::login(uintptr_t address, uintptr_t port, uintptr_t user,
                              uintptr_t password) {
    std::string addressText, userText, passwordText;
    if (!readText(address, &addressText) || !readText(user, &userText) ||
        !readText(password, &passwordText))
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_)
        return 0;
    for (size_t i = 0; i < cameras_.size(); ++i) {
        const Camera &camera = cameras_[i];
        if (!camera.reachable() ||
            !camera.admits(addressText, static_cast<int64_t>(port), userText, passwordText))
            continue;
        if (nextLogin_ <= 0)
            nextLogin_ = 0x3001;
        const int32_t handle = nextLogin_++;
        logins_[handle] = static_cast<int>(i);
        return handle;
    }
    return 0;
}

int32_t VirtualNetwork::logout(int32_t login) {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_.erase(login) == 1 ? 1 : 0;
}

int32_t VirtualNetwork::activateLogin(int32_t login) {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_.count(login) == 1 ? 1 : 0;
}

Camera *VirtualNetwork::reachableCamera(int32_t login) {
    if (!running_)
        return nullptr;
    const auto it = logins_.find(login);
    if (it == logins_.end() || !cameras_[static_cast<size_t>(it->second)].reachable())
        return nullptr;
    return &cameras_[static_cast<size_t>(it->second)];
}

int32_t VirtualNetwork::getConfig(int32_t login, int32_t code, void *block, int32_t blockSize,
                                  int32_t *returnedLength) {
    if (code != ONVIF_SDK_CONFIG_TIME_READ || block == nullptr || blockSize < static_cast<int32_t>(sizeof(ONVIF_SDK_TimeConfig)))
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Camera *camera = reachableCamera(login);
    if (camera == nullptr)
        return 0;
    ONVIF_SDK_TimeConfig time;
    std::memcpy(&time, block, sizeof time);
    camera->readClock(&time, hostNowUs());
    std::memcpy(block, &time, sizeof time);
    if (returnedLength != nullptr)
        *returnedLength = static_cast<int32_t>(sizeof time);
    return 1;
}

int32_t VirtualNetwork::setConfig(int32_t login, int32_t code, const void *block,
                                  int32_t blockSize) {
    if (code != ONVIF_SDK_CONFIG_TIME_WRITE || block == nullptr || blockSize < static_cast<int32_t>(sizeof(ONVIF_SDK_TimeConfig)))
        return 0;
    ONVIF_SDK_TimeConfig time;
    std::memcpy(&time, block, sizeof time);
    std::lock_guard<std::mutex> lock(mutex_);
    Camera *camera = reachableCamera(login);
    return camera != nullptr && camera->setClock(time, hostNowUs()) ? 1 : 0;
}

int32_t VirtualNetwork::ptzControl(int32_t login, int32_t code, int32_t first, int32_t second,
                                   int32_t third) {
    std::lock_guard<std::mutex> lock(mutex_);
    Camera *camera = reachableCamera(login);
    return camera != nullptr && camera->ptz(code, first, second, third) ? 1 : 0;
}

uint32_t VirtualNetwork::startRealPlay(int32_t login, const ONVIF_SDK_PlayRequest *request,
                                       ONVIF_SDK_StreamDataHandler handler, void *userData) {
    if (request == nullptr)
        return 0;
    ONVIF_SDK_PlayRequest copy;
    std::memcpy(&copy, request, sizeof copy);
    std::unique_lock<std::mutex> lock(mutex_);
    if (awayCamera(login)) {
        // Nobody answers the connect: it fails after the connect time-out
        // (or at powerOff), whether or not the camera is back by then.
        const Clock::time_point giveUp =
            Clock::now() + std::chrono::milliseconds(config_.connectTimeoutMs);
        wake_.wait_until(lock, giveUp, [this] { return !running_; });
        return 0;
    }
    Camera *camera = reachableCamera(login);
    if (camera == nullptr || copy.channel < 0 || copy.channel >= camera->spec().channels ||
        copy.streamIndex < 0 || copy.streamIndex > 3)
        return 0;
    if (nextStream_ == 0)
        nextStream_ = 0x9001;
    const uint32_t stream = nextStream_++;
    const FeedPlan plan{stream,
                        camera->number(),
                        copy.channel,
                        camera->spec().fps,
                        camera->spec().frameBytes,
                        camera->spec().lossPerMille,
                        camera->spec().setupMs,
                        camera->spec().frameHeader,
                        config_.seed ^ (stream * 2654435761u)};
    handlers().openStream(stream, handler, userData);
    Stream &entry = streams_[stream];
    entry.camera = camera->number() - 1;
    entry.channel = copy.channel;
    entry.state = StreamState::Live;
    entry.feeder = std::thread([this, plan] { feedStream(plan, *this); });
    return stream;
}

int32_t VirtualNetwork::stopRealPlay(uint32_t stream) {
    std::thread feeder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = streams_.find(stream);
        if (it == streams_.end())
            return 0;
        handlers().closeStream(stream);
        feeder = std::move(it->second.feeder);
        streams_.erase(it);
        if (feeder.joinable() && feeder.get_id() == std::this_thread::get_id()) {
            finished_.push_back(std::move(feeder));
            return 1;
        }
    }
    wake_.notify_all();
    if (feeder.joinable())
        feeder.join();
    return 1;
}

bool VirtualNetwork::awayCamera(int32_t login) const {
    if (!running_)
        return false;
    const auto it = logins_.find(login);
    return it != logins_.end() && !cameras_[static_cast<size_t>(it->second)].reachable();
}

bool VirtualNetwork::live(uint32_t stream) const {
    if (!running_)
        return false;
    const auto it = streams_.find(stream);
    return it != streams_.end() && it->second.state == StreamState::Live;
}

bool VirtualNetwork::frameState(uint32_t stream, FrameState *state) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!live(stream))
        return false;
    const Camera &camera = cameras_[static_cast<size_t>(streams_.at(stream).camera)];
    state->clockUs = camera.clockUs(hostNowUs());
    state->position = camera.position();
    return true;
}

bool VirtualNetwork::waitUntil(uint32_t stream, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, deadline, [&] { return !live(stream); });
    return live(stream);
}

void VirtualNetwork::schedulerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        wake_.wait_for(lock, kSchedulerTick, [this] { return !running_; });
        if (!running_)
            break;
        const auto nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - poweredOnAt_)
                .count();
        Actions actions;
        collectDue(nowMs, &actions);
        lock.unlock();
        perform(actions);
        lock.lock();
    }
}

void VirtualNetwork::collectDue(int64_t nowMs, Actions *actions) {
    for (size_t i = 0; i < cameras_.size(); ++i) {
        switch (reboots_[i].due(nowMs)) {
        case RebootPlan::Step::GoDown:
            goDown(static_cast<int>(i), actions);
            break;
        case RebootPlan::Step::ComeBack:
            comeBack(static_cast<int>(i), actions);
            break;
        case RebootPlan::Step::None:
            break;
        }
    }
    // Only a reachable camera that somebody is logged in to reports motion.
    std::vector<int32_t> channels(cameras_.size(), 0);
    for (const auto &entry : logins_) {
        const Camera &camera = cameras_[static_cast<size_t>(entry.second)];
        if (camera.reachable())
            channels[static_cast<size_t>(entry.second)] = camera.spec().channels;
    }
    for (const MotionEvent &motion : alarms_->due(nowMs, channels)) {
        for (const auto &entry : logins_) {
            if (entry.second != motion.camera)
                continue;
            const ONVIF_SDK_EventInfo info{motion.channel, ONVIF_STANDIN_EVENT_MOTION,
                                           motion.started ? 0 : 1};
            actions->events.push_back(Event{entry.first, info});
        }
    }
}

void VirtualNetwork::goDown(int camera, Actions *actions) {
    cameras_[static_cast<size_t>(camera)].setReachable(false);
    for (auto &entry : streams_) {
        Stream &stream = entry.second;
        if (stream.camera != camera || stream.state != StreamState::Live)
            continue;
        stream.state = StreamState::Broken;
        handlers().closeStream(entry.first);
        if (stream.feeder.joinable())
            actions->feedersToJoin.push_back(std::move(stream.feeder));
        actions->brokenStreams.push_back(entry.first);
    }
    for (const auto &entry : logins_) {
        if (entry.second == camera)
            actions->notices.push_back(Notice{entry.first, ONVIF_STANDIN_NOTICE_LOST,
                                              cameras_[static_cast<size_t>(camera)].spec().port});
    }
    wake_.notify_all();
}

void VirtualNetwork::comeBack(int camera, Actions *actions) {
    cameras_[static_cast<size_t>(camera)].setReachable(true);
    for (const auto &entry : logins_) {
        if (entry.second == camera)
            actions->notices.push_back(Notice{entry.first, ONVIF_STANDIN_NOTICE_BACK,
                                              cameras_[static_cast<size_t>(camera)].spec().port});
    }
}

void VirtualNetwork::perform(Actions &actions) {
    // The broken streams' feeders end first, so that no frame follows the break.
    for (std::thread &feeder : actions.feedersToJoin)
        feeder.join();
    for (uint32_t stream : actions.brokenStreams)
        handlers().callStreamDisconnect(stream, ONVIF_SDK_REASON_REOPEN, 0);
    for (const Notice &notice : actions.notices)
        handlers().callConnection(static_cast<uintptr_t>(static_cast<uint32_t>(notice.login)),
                                  static_cast<uintptr_t>(notice.code),
                                  static_cast<uintptr_t>(notice.port), 0);
    for (const Event &event : actions.events)
        handlers().callEvent(event.login, &event.info, 0);
}

}  // namespace onvifstandin::network
