#include "Layout.h"

namespace demo {

namespace {
std::string pad(const std::string &text, int width, bool right) {
    const size_t w = static_cast<size_t>(width);
    if (text.size() >= w)
        return text.substr(0, w);
    const std::string fill(w - text.size(), ' ');
    return right ? fill + text : text + fill;
}
}  // namespace

Layout::Layout(std::vector<Column> columns, int terminalColumns)
    : columns_(std::move(columns)), shown_(columns_.size(), true),
      limit_(terminalColumns > 1 ? terminalColumns - 1 : 0) {
    if (limit_ == 0 || columns_.empty())
        return;
    auto fixedWidth = [this] {
        int used = 0;
        for (size_t i = 0; i + 1 < columns_.size(); ++i)
            used += shown_[i] ? 1 + columns_[i].width : 0;
        return used;
    };
    while (fixedWidth() + 1 + columns_.back().width > limit_) {
        size_t drop = columns_.size();
        for (size_t i = 0; i + 1 < columns_.size(); ++i) {
            if (shown_[i] && columns_[i].dropRank > 0 &&
                (drop == columns_.size() || columns_[i].dropRank < columns_[drop].dropRank))
                drop = i;
        }
        if (drop == columns_.size())
            break;  // nothing left to drop: rows are cut at the limit
        shown_[drop] = false;
    }
    lastWidth_ = limit_ - fixedWidth() - 1;
    if (lastWidth_ < 0)
        lastWidth_ = 0;
}

std::string Layout::header() const {
    std::vector<std::string> titles;
    for (const Column &column : columns_)
        titles.push_back(column.title);
    return row(titles, titles.empty() ? "" : titles.back());
}

std::string Layout::row(const std::vector<std::string> &cells, const std::string &brief) const {
    std::string line;
    for (size_t i = 0; i + 1 < columns_.size() && i < cells.size(); ++i) {
        if (shown_[i])
            line += " " + pad(cells[i], columns_[i].width, columns_[i].right);
    }
    if (cells.size() == columns_.size()) {
        const std::string &full = cells.back();
        const bool fits = lastWidth_ < 0 || full.size() <= static_cast<size_t>(lastWidth_);
        line += " " + (fits ? full : brief);
    }
    return fit(line);
}

std::string Layout::fit(const std::string &line) const {
    if (limit_ == 0 || line.size() <= static_cast<size_t>(limit_))
        return line;
    return line.substr(0, static_cast<size_t>(limit_));
}

}  // namespace demo
