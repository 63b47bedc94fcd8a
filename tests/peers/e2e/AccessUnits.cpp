#include "AccessUnits.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace peers {
namespace {

struct Nal {
    size_t offset;  // first byte after the start code
    size_t size;
};

// The NAL units of an Annex-B byte string; false when it does not begin
// with a start code.
bool splitAnnexB(const Bytes &b, std::vector<Nal> *nals) {
    auto startCodeAt = [&b](size_t i) -> size_t {  // its length, or 0
        if (i + 3 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            return 3;
        if (i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1)
            return 4;
        return 0;
    };
    size_t first = startCodeAt(0);
    if (first == 0)
        return false;
    size_t begin = first;
    for (size_t i = begin; i < b.size(); ++i) {
        const size_t code = b[i] == 0 ? startCodeAt(i) : 0;
        if (code != 0) {
            nals->push_back({begin, i - begin});
            begin = i + code;
            i = begin - 1;
        }
    }
    nals->push_back({begin, b.size() - begin});
    return true;
}

}  // namespace

std::string accessUnitFault(const Bytes &delivery, Codec codec) {
    std::vector<Nal> nals;
    if (!splitAnnexB(delivery, &nals))
        return "does not begin with a start code";
    int pictures = 0;
    bool sps = false, pps = false, vps = false;
    for (const Nal &nal : nals) {
        // An access unit delimiter is 2 bytes; no slice is shorter than 3.
        if (nal.size < 2)
            return "a NAL unit of " + std::to_string(nal.size) + " bytes";
        const uint8_t *p = delivery.data() + nal.offset;
        if (codec == Codec::H264) {
            const int type = p[0] & 0x1f;
            if (type == 7) sps = true;
            if (type == 8) pps = true;
            if (type == 1 || type == 5) {
                if (nal.size < 3)
                    return "a slice of " + std::to_string(nal.size) + " bytes";
                if (p[1] & 0x80)  // first_mb_in_slice == 0: a new picture
                    ++pictures;
                if (type == 5 && (!sps || !pps))
                    return "IDR picture without SPS and PPS before it";
            }
        } else {
            const int type = (p[0] >> 1) & 0x3f;
            if (type == 32) vps = true;
            if (type == 33) sps = true;
            if (type == 34) pps = true;
            if (type <= 31) {
                if (nal.size < 4)
                    return "a slice of " + std::to_string(nal.size) + " bytes";
                if (p[2] & 0x80)  // first_slice_segment_in_pic_flag
                    ++pictures;
                if (type >= 16 && type <= 21 && (!vps || !sps || !pps))
                    return "IRAP picture without VPS, SPS and PPS before it";
            }
        }
    }
    if (pictures != 1)
        return std::to_string(pictures) + " pictures in one delivery";
    return {};
}

bool holdsKeyPicture(const Bytes &delivery, Codec codec) {
    std::vector<Nal> nals;
    if (!splitAnnexB(delivery, &nals))
        return false;
    for (const Nal &nal : nals) {
        if (nal.size == 0)
            continue;
        const uint8_t header = delivery[nal.offset];
        if (codec == Codec::H264 ? (header & 0x1f) == 5
                                 : ((header >> 1) & 0x3f) >= 16 && ((header >> 1) & 0x3f) <= 21)
            return true;
    }
    return false;
}

Decoded decode(const std::vector<Bytes> &deliveries, Codec codec) {
    Decoded result;
    char path[] = "/tmp/kvex-peers-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return result;
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        for (const Bytes &d : deliveries)
            out.write(reinterpret_cast<const char *>(d.data()), static_cast<std::streamsize>(d.size()));
    }
    const std::string command = std::string("ffprobe -v error -f ") +
                                (codec == Codec::H264 ? "h264" : "hevc") +
                                " -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height,nb_read_frames -of "
                                "default=noprint_wrappers=1 " + path + " 2>&1";
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            auto value = [&text](const char *key) -> const char * {
                const std::string k = std::string(key) + "=";
                return text.rfind(k, 0) == 0 ? text.c_str() + k.size() : nullptr;
            };
            if (const char *v = value("codec_name")) result.codec = v;
            else if (const char *v = value("width")) result.width = std::atoi(v);
            else if (const char *v = value("height")) result.height = std::atoi(v);
            else if (const char *v = value("nb_read_frames")) result.frames = std::atoi(v);
            else result.error += text + "\n";
        }
        pclose(pipe);
    }
    std::remove(path);
    return result;
}

}  // namespace peers
