#include "StatusDisplay.h"

#include <cstdarg>
#include <cstdio>

namespace demo {

namespace {

constexpr int64_t kTerminalRefreshMs = 500;
constexpr int64_t kPlainPeriodMs = 5000;
constexpr int64_t kStalledAfterMs = 1000;
constexpr int64_t kRateWindowMs = 2000;  // rates are averaged over this long

std::string format(const char *pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

std::string viewState(const View &view, int64_t nowMs) {
    if (view.stopped.load())
        return "stopped";
    const int64_t last = view.lastFrameMs.load();
    if (last < 0)
        return "waiting";
    if (nowMs - last > kStalledAfterMs)
        return format("no data for %.1f s", static_cast<double>(nowMs - last) / 1000.0);
    return "live";
}

// 32 characters: '.' quiet, 'M' motion (alarm code 1), otherwise the code.
std::string alarmRow(Camera &camera) {
    std::string row(kAlarmChannels, '.');
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    for (int code = 0; code < kAlarmCodes; ++code) {
        for (int channel = 0; channel < kAlarmChannels; ++channel) {
            if (camera.alarms[static_cast<size_t>(code)][static_cast<size_t>(channel)] == 0)
                continue;
            char &mark = row[static_cast<size_t>(channel)];
            if (mark == '.' || code == 1)
                mark = code == 1 ? 'M' : static_cast<char>('0' + code);
        }
    }
    return row;
}

}  // namespace

StatusDisplay::StatusDisplay(Demo &demo, bool terminal, double durationS)
    : demo_(demo), terminal_(terminal), durationS_(durationS), startedMs_(msSinceStart()) {}

std::vector<std::string> StatusDisplay::blockLines(double windowS) {
    const int64_t nowMs = msSinceStart();
    std::vector<std::string> lines;
    lines.push_back(format("-- live status  %5.1f s of %.0f s -----------------------------------",
                           static_cast<double>(nowMs - startedMs_) / 1000.0, durationS_));
    for (auto &view : demo_.views) {
        const uint64_t frames = view->frames.load();
        if (windowS > 0) {
            view->samples.push_back(View::Sample{nowMs, frames, view->bytes.load()});
            while (view->samples.size() > 2 &&
                   nowMs - view->samples[1].ms >= kRateWindowMs)
                view->samples.pop_front();
            const View::Sample &oldest = view->samples.front();
            const View::Sample &newest = view->samples.back();
            const double seconds = static_cast<double>(newest.ms - oldest.ms) / 1000.0;
            if (seconds > 0) {
                view->shownFps = static_cast<double>(newest.frames - oldest.frames) / seconds;
                view->shownKbits =
                    static_cast<double>(newest.bytes - oldest.bytes) * 8.0 / 1000.0 / seconds;
            }
        }
        lines.push_back(format(" view %-2d cam%d ch%-2d %5.1f fps %6.0f kbit/s  frames %6llu"
                               "  gaps %3llu  reconnects %llu  %s",
                               view->number, view->camera->number, view->channel, view->shownFps,
                               view->shownKbits, static_cast<unsigned long long>(frames),
                               static_cast<unsigned long long>(view->gaps.load()),
                               static_cast<unsigned long long>(view->reconnects.load()),
                               viewState(*view, nowMs).c_str()));
    }
    for (auto &camera : demo_.cameras) {
        if (camera->login.load() == 0)
            continue;
        const std::string clock =
            camera->clockSeen.load()
                ? format("%+8.1f s", static_cast<double>(camera->clockOffsetUs.load()) / 1e6)
                : std::string("       ? s");
        lines.push_back(format(" cam%d %-15s clock %s  pan %6.1f tilt %5.1f zoom %4.1fx  %s",
                               camera->number, camera->name.c_str(), clock.c_str(),
                               camera->panCenti.load() / 100.0, camera->tiltCenti.load() / 100.0,
                               camera->zoomCenti.load() / 100.0, alarmRow(*camera).c_str()));
    }
    return lines;
}

void StatusDisplay::eraseBlock() {
    if (!terminal_ || drawnLines_ == 0)
        return;
    // Up to the block's first line, then clear everything below.
    std::printf("\x1b[%dA\r\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void StatusDisplay::drawBlock(double windowS) {
    const std::vector<std::string> lines = blockLines(windowS);
    for (const std::string &line : lines)
        std::printf("%s\n", line.c_str());
    if (terminal_)
        drawnLines_ = static_cast<int>(lines.size());
    std::fflush(stdout);
}

void StatusDisplay::say(const std::string &line) {
    eraseBlock();
    std::printf("[%5.1f s] %s\n", static_cast<double>(msSinceStart() - startedMs_) / 1000.0,
                line.c_str());
    if (terminal_ && lastDrawMs_ >= 0)
        drawBlock(0);  // rates as last shown until the next refresh
    std::fflush(stdout);
}

void StatusDisplay::tick() {
    for (const std::string &line : demo_.messages.take())
        say(line);
    const int64_t nowMs = msSinceStart();
    const int64_t period = terminal_ ? kTerminalRefreshMs : kPlainPeriodMs;
    if (lastDrawMs_ < 0) {
        lastDrawMs_ = nowMs;  // the first block once a full window is in
        blockLines(1.0);      // takes the first rate sample
        return;
    }
    if (nowMs - lastDrawMs_ < period)
        return;
    const double windowS = static_cast<double>(nowMs - lastDrawMs_) / 1000.0;
    lastDrawMs_ = nowMs;
    eraseBlock();
    drawBlock(windowS);
}

void StatusDisplay::close() {
    for (const std::string &line : demo_.messages.take())
        say(line);
    drawnLines_ = 0;
}

}  // namespace demo
