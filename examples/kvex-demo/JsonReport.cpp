#include "JsonReport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace demo {

namespace {

// A JSON string: quotes, backslashes and control characters escaped; bytes
// of 0x80 and above pass as they are (the demo's texts are UTF-8 or ASCII).
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string number(uint64_t value) { return std::to_string(value); }

std::string boolean(bool value) { return value ? "true" : "false"; }

// Builds one object: field("name", json) in order.
class Object {
public:
    Object &field(const char *name, const std::string &json) {
        text_ += (text_.empty() ? "{" : ",") + quoted(name) + ":" + json;
        return *this;
    }
    std::string str() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string array(const std::vector<std::string> &items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : ",") + items[i];
    return out + "]";
}

std::string strings(const std::vector<std::string> &items) {
    std::vector<std::string> json;
    for (const std::string &item : items)
        json.push_back(quoted(item));
    return array(json);
}

std::string cameraObject(Camera &camera) {
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    return Object()
        .field("number", number(static_cast<uint64_t>(camera.number)))
        .field("address", quoted(camera.address))
        .field("port", number(static_cast<uint64_t>(camera.port)))
        .field("name", quoted(camera.name))
        .field("user", quoted(camera.user))
        .field("logged_in", boolean(camera.login.load() != 0))
        .field("named", boolean(!camera.namedBy.empty()))
        .field("alarms_raised", number(camera.raised))
        .field("alarms_cleared", number(camera.cleared))
        .field("outages", number(camera.outages.load()))
        .str();
}

std::string viewObject(const View &view, const OutageLog &outages, const ViewVerdict &verdict) {
    const bool raw = view.format.load() == static_cast<int>(FrameFormat::Raw);
    std::vector<std::string> resumes;
    for (const int64_t ms : outages.resumeTimesOf(&view))
        resumes.push_back(seconds(ms));
    std::vector<std::string> silences;
    for (const View::Silence &silence : view.silencesCopy())
        silences.push_back(Object()
                               .field("from_s", seconds(silence.fromMs))
                               .field("to_s", seconds(silence.toMs))
                               .str());
    return Object()
        .field("number", number(static_cast<uint64_t>(view.number)))
        .field("camera", number(static_cast<uint64_t>(view.camera->number)))
        .field("channel", number(static_cast<uint64_t>(view.channel)))
        .field("play_handle", number(static_cast<uint64_t>(view.playHandle)))
        .field("frames", number(view.frames.load()))
        .field("bytes", number(view.bytes.load()))
        .field("stand_in_frames", boolean(!raw))
        .field("gaps", raw ? "null" : number(view.gaps.load()))
        .field("reconnects", number(view.reconnects.load()))
        .field("bad", number(view.badFrames.load()))
        .field("late", number(view.lateCallbacks.load()))
        .field("resume_s", array(resumes))
        .field("silences", array(silences))
        .field("verdict", quoted(verdict.text))
        .field("fault", boolean(verdict.fault))
        .str();
}

}  // namespace

std::string jsonReport(const Demo &demo, const RunFacts *run, const OutageLog *outages,
                       const RunVerdict *verdict, const EarlyEnd *early) {
    Object report;
    report.field("program", quoted("kvex-demo"))
        .field("version", quoted(KVEX_DEMO_VERSION))
        .field("library", quoted(demo.libraryFile))
        .field("onvif_sdk",
               Object()
                   .field("kind", quoted(onvifSdkKindWord(demo.onvifSdk.kind)))
                   .field("path", demo.onvifSdk.path.empty() ? "null" : quoted(demo.onvifSdk.path))
                   .field("version",
                          demo.onvifSdk.version.empty() ? "null" : quoted(demo.onvifSdk.version))
                   .str())
        .field("result", quoted(verdict != nullptr ? verdict->result : early->result))
        .field("exit_status",
               number(static_cast<uint64_t>(verdict != nullptr ? verdict->status : early->status)))
        .field("reason", early != nullptr ? quoted(early->reason) : "null")
        .field("clock_epoch_steady_ns", number(static_cast<uint64_t>(clockEpochNs())))
        .field("search", demo.searched ? Object()
                                             .field("ok", boolean(!demo.searchFailed))
                                             .field("devices", number(static_cast<uint64_t>(
                                                                   demo.devicesFound)))
                                             .field("failure", demo.searchFailure.empty()
                                                                   ? "null"
                                                                   : quoted(demo.searchFailure))
                                             .str()
                                       : "null");
    std::vector<std::string> cameras;
    for (const auto &camera : demo.cameras)
        cameras.push_back(cameraObject(*camera));
    report.field("cameras", array(cameras));
    if (run == nullptr || outages == nullptr || verdict == nullptr)
        return report.field("views", "[]").str();

    uint64_t raised = 0, cleared = 0;
    for (const auto &camera : demo.cameras) {
        std::lock_guard<std::mutex> lock(camera->alarmMutex);
        raised += camera->raised;
        cleared += camera->cleared;
    }
    std::vector<std::string> views;
    for (const ViewVerdict &judged : verdict->views)
        views.push_back(viewObject(*judged.view, *outages, judged));
    const std::vector<int64_t> resumes = outages->resumeTimes();
    Object resume;
    resume.field("views", number(resumes.size()))
        .field("outages", number(outages->count()))
        .field("not_resumed", number(outages->notResumed()))
        .field("median_s", resumes.empty() ? "null"
                                           : seconds(static_cast<int64_t>(median(resumes))))
        .field("worst_s", resumes.empty()
                              ? "null"
                              : seconds(*std::max_element(resumes.begin(), resumes.end())));
    return report.field("views", array(views))
        .field("live_view_s", seconds(run->endMs - run->startMs))
        .field("since_init_s", seconds(run->endMs))
        .field("interrupted", boolean(run->interrupted))
        .field("ptz_and_time_sync_run", boolean(run->exercised))
        .field("resume", resume.str())
        .field("alarms", Object()
                             .field("raised", number(raised))
                             .field("cleared", number(cleared))
                             .str())
        .field("stream_exceptions", number(demo.streamExceptions.load()))
        .field("late_message_callbacks", number(demo.lateMessages.load()))
        .field("unsupported", strings(verdict->unsupported))
        .field("faults", strings(verdict->faults))
        .str();
}

bool writeJsonReport(const std::string &file, const std::string &object, std::string *error) {
    if (file == "-") {
        std::printf("%s\n", object.c_str());
        std::fflush(stdout);
        return true;
    }
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        *error = "--json: cannot write '" + file + "'";
        return false;
    }
    const bool written = std::fputs(object.c_str(), out) >= 0 && std::fputc('\n', out) != EOF;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        *error = "--json: writing '" + file + "' failed";
        return false;
    }
    return true;
}

}  // namespace demo
