/*
 * Shows the state of all views and logged-in cameras as a block of text, redrawn in place on a
 * terminal and printed afresh elsewhere. tick, called repeatedly, prints waiting messages and
 * then, when the period is over or the window was resized, erases the old block and draws a new
 * one. blockLines builds the text from the values in Demo and also takes the samples behind the
 * rates. drawnLengths_ remembers what is on screen, so eraseBlock must run before anything else is
 * printed, as say does; close leaves a last block standing.
 */
#include "StatusDisplay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Layout.h"
#include "ReopenSchedule.h"
#include "Terminal.h"

namespace demo {

namespace {

constexpr int64_t kTerminalRefreshMs = 500;
constexpr int64_t kPlainPeriodMs = 5000;
constexpr int64_t kRateWindowMs = 2000;  // rates are averaged over this long

// Text beyond 511 characters is cut. The arguments go through C varargs, so a std::string has to
// be passed as c_str().
std::string format(const char *pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

double secondsOf(int64_t ms) { return static_cast<double>(ms) / 1000.0; }

struct StateText {
    std::string full;
    std::string brief;
};

// What a view is doing, or waiting for.
StateText viewState(const View &view, int64_t nowMs) {
    // The order of the tests decides: a stopped view is never called live, and a view with recent
    // frames is live even if its camera is noted as away.
    if (view.stopped.load())
        return {"stopped", "stopped"};
    const int64_t last = view.lastFrameMs.load();
    if (last >= 0 && nowMs - last < kSilenceMs)
        return {"live", "live"};
    const Camera &camera = *view.camera;
    const int64_t down = camera.downAtMs.load();
    const int64_t back = camera.backAtMs.load();
    // The later of the two notices counts: down at 5000 ms and back at 3000 ms means the camera is
    // away again.
    if (down >= 0 && down > back) {
        // Counted from the break: 200 ms after it the tries at 0 and 100 ms have passed and the
        // next is due at 350 ms, so 150 ms remain. At 1000 ms the next is at 1350 ms, 350 ms away.
        const double next = secondsOf(msToNextReopen(nowMs - down));
        return {format("camera away %.1f s: the library retries the stream, next in ~%.1f s",
                       secondsOf(nowMs - down), next),
                format("away %.1fs, retry ~%.1fs", secondsOf(nowMs - down), next)};
    }
    // No frame has come since the return; a view that never had one, with last at -1, is included.
    if (back >= 0 && last < back) {
        // The retries keep the rhythm that began with the break, so the wait is reckoned from down
        // and not from back. A camera with no break on record has a negative down, which is raised
        // to 0.
        const double next = secondsOf(msToNextReopen(nowMs - std::max<int64_t>(down, 0)));
        return {format("camera back %.1f s: waiting for the library's reopen, next in ~%.1f s",
                       secondsOf(nowMs - back), next),
                format("back %.1fs, retry ~%.1fs", secondsOf(nowMs - back), next)};
    }
    if (last < 0)
        return {"waiting for its first frame", "starting"};
    return {format("no data for %.1f s", secondsOf(nowMs - last)),
            format("no data %.1fs", secondsOf(nowMs - last))};
}

// One character per channel: '.' quiet, 'M' motion (alarm code 1),
// otherwise the code. As many channels as the camera has views, or up to
// the highest channel with an alarm.
std::string alarmRow(Camera &camera, int views) {
    std::string row(kAlarmChannels, '.');
    int shown = std::max(views, 1);
    // Held for the whole scan, so the row shows the alarms of one moment.
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    for (int code = 0; code < kAlarmCodes; ++code) {
        for (int channel = 0; channel < kAlarmChannels; ++channel) {
            if (camera.alarms[static_cast<size_t>(code)][static_cast<size_t>(channel)] == 0)
                continue;
            char &mark = row[static_cast<size_t>(channel)];
            // Codes are visited in rising order and the first one keeps the place, but motion
            // replaces it: codes 0 and 3 together show '0', and with code 1 added 'M'. One digit
            // per code works for codes up to 9.
            if (mark == '.' || code == 1)
                mark = code == 1 ? 'M' : static_cast<char>('0' + code);
            // With two views and an alarm at channel index 5 the row grows to six characters.
            shown = std::max(shown, channel + 1);
        }
    }
    return row.substr(0, static_cast<size_t>(shown));
}

// The order must match the cells that blockLines passes to row(). When space is short gaps goes
// first, then frames, name, kbit/s and reconn; rank 0 stays.
const std::vector<Column> kViewColumns = {
    {"view", 4, true, 0},   {"cam", 5, false, 0},    {"name", 15, false, 3},
    {"ch", 2, true, 0},     {"fps", 5, true, 0},     {"kbit/s", 6, true, 4},
    {"frames", 7, true, 2}, {"gaps", 5, true, 1},    {"reconn", 6, true, 5},
    {"state", 24, false, 0},
};
const std::vector<Column> kCameraColumns = {
    {"cam", 5, false, 0},  {"name", 15, false, 3}, {"clock", 9, true, 0}, {"pan", 6, true, 2},
    {"tilt", 5, true, 2},  {"zoom", 5, true, 1},   {"alarms", 8, false, 0},
};

}  // namespace

StatusDisplay::StatusDisplay(Demo &demo, bool terminal, double durationS)
    : demo_(demo), terminal_(terminal), durationS_(durationS), startedMs_(msSinceStart()) {
    const TerminalSize size = terminalSize();
    columns_ = size.columns;
    // Zero when not on a terminal, which turns off the height limit in blockLines.
    rows_ = terminal ? size.rows : 0;
}

// With sample false the rates stay as last computed, so a redraw between refreshes does not add
// samples at odd moments.
std::vector<std::string> StatusDisplay::blockLines(bool sample) {
    const int64_t nowMs = msSinceStart();
    const Layout views(kViewColumns, columns_);
    const Layout cameras(kCameraColumns, columns_);
    std::vector<std::string> lines;
    std::string title = format("-- %.1f s: views open %.1f s of %g s ", secondsOf(nowMs),
                               secondsOf(nowMs - startedMs_), durationS_);
    const size_t titleWidth = views.limit() > 0 ? static_cast<size_t>(views.limit()) : 78;
    if (title.size() < titleWidth)
        title += std::string(titleWidth - title.size(), '-');
    lines.push_back(views.fit(title));
    lines.push_back(views.header());
    std::vector<std::string> viewRows;
    for (auto &view : demo_.views) {
        const uint64_t frames = view->frames.load();
        if (sample) {
            view->samples.push_back(View::Sample{nowMs, frames, view->bytes.load()});
            // Drops the oldest sample while the one after it already spans the window. With
            // samples every 500 ms, at 2500 ms the one from 0 goes and that from 500 stays,
            // leaving 2000 ms. At least two are kept, so in plain mode the rate covers the 5 s
            // between blocks.
            while (view->samples.size() > 2 && nowMs - view->samples[1].ms >= kRateWindowMs)
                view->samples.pop_front();
            const View::Sample &oldest = view->samples.front();
            const View::Sample &newest = view->samples.back();
            const double seconds = secondsOf(newest.ms - oldest.ms);
            // Zero after the first sample, when oldest and newest are the same; the division is
            // skipped and the shown rates stay.
            if (seconds > 0) {
                view->shownFps = static_cast<double>(newest.frames - oldest.frames) / seconds;
                // 250000 bytes in 2 s give 1000 kbit/s.
                view->shownKbits =
                    static_cast<double>(newest.bytes - oldest.bytes) * 8.0 / 1000.0 / seconds;
            }
        }
        const bool raw = view->format.load() == static_cast<int>(FrameFormat::Raw);
        const StateText state = viewState(*view, nowMs);
        viewRows.push_back(views.row(
            {std::to_string(view->number), "cam" + std::to_string(view->camera->number),
             view->camera->name, std::to_string(view->channel), format("%.1f", view->shownFps),
             format("%.0f", view->shownKbits), std::to_string(frames),
             raw ? "-" : std::to_string(view->gaps.load()),
             std::to_string(view->reconnects.load()), state.full},
            state.brief));
    }
    std::vector<std::string> cameraRows;
    for (auto &camera : demo_.cameras) {
        if (camera->login.load() == 0)
            continue;
        int viewCount = 0;
        for (auto &view : demo_.views)
            viewCount += view->camera == camera.get() ? 1 : 0;
        const bool seen = camera->clockSeen.load();
        const std::string alarms = alarmRow(*camera, viewCount);
        cameraRows.push_back(cameras.row(
            {"cam" + std::to_string(camera->number), camera->name,
             seen ? format("%+.1f s", static_cast<double>(camera->clockOffsetUs.load()) / 1e6)
                  : std::string("?"),
             seen ? format("%.1f", camera->panCenti.load() / 100.0) : std::string("?"),
             seen ? format("%.1f", camera->tiltCenti.load() / 100.0) : std::string("?"),
             seen ? format("%.1fx", camera->zoomCenti.load() / 100.0) : std::string("?"), alarms},
            alarms));
    }
    // On a terminal the block must fit its height, or the redraw could not
    // reach its first line: rows that do not fit are counted instead.
    const size_t room = rows_ > 0 ? static_cast<size_t>(std::max(rows_ - 2, 4)) : 0;
    // Three lines are fixed: the title and two headers. With 24 rows there is room for 22 lines;
    // 20 views and 6 cameras want 29, so 18 views and no cameras are kept, and the last line
    // counts the 2 and 6 left out.
    const size_t wanted = 3 + viewRows.size() + cameraRows.size();
    size_t keepViews = viewRows.size();
    size_t keepCameras = cameraRows.size();
    if (room > 0 && wanted > room) {
        const size_t left = room > 4 ? room - 4 : 0;  // title, two headers, the "more" line
        keepViews = std::min(keepViews, left);
        keepCameras = std::min(keepCameras, left - keepViews);
    }
    lines.insert(lines.end(), viewRows.begin(), viewRows.begin() + static_cast<long>(keepViews));
    lines.push_back(cameras.header());
    lines.insert(lines.end(), cameraRows.begin(),
                 cameraRows.begin() + static_cast<long>(keepCameras));
    if (keepViews < viewRows.size() || keepCameras < cameraRows.size())
        lines.push_back(views.fit(format(" ... %u more views, %u more cameras (a taller terminal shows them)",
                                         static_cast<unsigned>(viewRows.size() - keepViews),
                                         static_cast<unsigned>(cameraRows.size() - keepCameras))));
    return lines;
}

void StatusDisplay::eraseBlock(int columnsNow) {
    if (!terminal_ || drawnLengths_.empty())
        return;
    // Up to the block's first line, then clear everything below. Each line
    // was drawn narrower than the terminal; after a resize a terminal that
    // reflows may have wrapped it onto more rows.
    int rowsUsed = 0;
    // Rounds up: a 100-character line on a terminal now 60 columns wide takes 2 rows. An unknown
    // width counts one row per line.
    for (const size_t length : drawnLengths_) {
        const size_t width = columnsNow > 0 ? static_cast<size_t>(columnsNow) : 0;
        rowsUsed += width > 0 && length > width ? static_cast<int>((length + width - 1) / width) : 1;
    }
    // The cursor stands on the row below the block, because each line ended with a line feed.
    // Moving up too few rows would leave old lines behind; too many would wipe messages above.
    std::printf("\x1b[%dA\r\x1b[J", rowsUsed);
    // Emptied so that a second call does nothing instead of erasing the lines above.
    drawnLengths_.clear();
}

void StatusDisplay::drawBlock(bool sample) {
    const std::vector<std::string> lines = blockLines(sample);
    for (const std::string &line : lines) {
        std::printf("%s\n", line.c_str());
        if (terminal_)
            drawnLengths_.push_back(line.size());
    }
    std::fflush(stdout);
}

bool StatusDisplay::noticeResize() {
    if (!terminal_)
        return false;
    const TerminalSize size = terminalSize();
    // A width that cannot be read counts as no change, so the last known layout stays in use.
    if (size.columns <= 0 || (size.columns == columns_ && size.rows == rows_))
        return false;
    // The block on screen was laid out for the old width: erase it as the
    // new width shows it.
    eraseBlock(size.columns);
    columns_ = size.columns;
    rows_ = size.rows;
    return true;
}

// The block is taken away, the message printed in its place and the block drawn again below, so
// messages pile up above it. A negative ms stands for the present time.
void StatusDisplay::say(const std::string &line, int64_t ms) {
    noticeResize();
    eraseBlock(columns_);
    std::printf("[%5.1f s] %s\n", secondsOf(ms < 0 ? msSinceStart() : ms), line.c_str());
    if (terminal_ && lastDrawMs_ >= 0)
        drawBlock(false);  // rates as last shown until the next refresh
    std::fflush(stdout);
}

void StatusDisplay::tick() {
    // noticeResize has to come first in the condition, as it must take in the new size even before
    // a block was drawn.
    bool resized = noticeResize() && lastDrawMs_ >= 0;
    for (const Message &message : demo_.messages.take())
        say(message.line, message.ms);
    const int64_t nowMs = msSinceStart();
    const int64_t period = terminal_ ? kTerminalRefreshMs : kPlainPeriodMs;
    if (lastDrawMs_ < 0) {
        lastDrawMs_ = nowMs;  // the first block once a full window is in
        // Called for its sampling alone; the lines are thrown away.
        blockLines(true);     // takes the first rate sample
        return;
    }
    if (!resized && nowMs - lastDrawMs_ < period)
        return;
    eraseBlock(columns_);
    // A redraw caused just by a resize takes no sample, and it leaves lastDrawMs_ as it was, so
    // the regular refresh still comes when it was due.
    drawBlock(!resized || nowMs - lastDrawMs_ >= period);
    if (!resized)
        lastDrawMs_ = nowMs;
}

void StatusDisplay::close() {
    noticeResize();
    for (const Message &message : demo_.messages.take())
        say(message.line, message.ms);
    eraseBlock(columns_);
    drawBlock(true);
    // Forgets the final block, so later output goes below it and nothing erases it.
    drawnLengths_.clear();
}

}  // namespace demo
