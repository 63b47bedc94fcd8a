// A table laid out to fit a width: fixed-width columns, the last one taking
// what is left; columns that do not fit are dropped, lowest rank first. No
// line reaches the last terminal column, so none wraps.
#ifndef KVEX_DEMO_LAYOUT_H
#define KVEX_DEMO_LAYOUT_H

#include <string>
#include <vector>

namespace demo {

struct Column {
    const char *title;
    int width;     // cells are padded or cut to this; for the last column its least
    bool right;    // right-aligned
    int dropRank;  // 0: always shown; otherwise dropped, lowest rank first, until a row fits
};

class Layout {
public:
    // columns: the terminal's width, 0 for no limit.
    Layout(std::vector<Column> columns, int terminalColumns);

    std::string header() const;
    // One cell per column, the last in a full and a brief form: the full one
    // if it fits, else the brief one, cut to what is left.
    std::string row(const std::vector<std::string> &cells, const std::string &brief) const;
    // A line cut to the usable width.
    std::string fit(const std::string &line) const;
    // Usable characters per line; 0: no limit.
    int limit() const { return limit_; }

private:
    std::vector<Column> columns_;
    std::vector<bool> shown_;
    int limit_;
    int lastWidth_ = -1;  // characters left for the last column; -1 no limit
};

}  // namespace demo

#endif
