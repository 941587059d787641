#include "core/tools/LineSplitter.h"

namespace lumivo {

LineSplitter::LineSplitter(QStringConverter::Encoding encoding)
    : decoder_(encoding, QStringConverter::Flag::Stateless) {}

void LineSplitter::feed(QByteArrayView bytes) {
    for (const char c : bytes) {
        const bool lf_after_cr = after_cr_ && c == '\n';
        after_cr_ = false;
        if (lf_after_cr)
            continue;
        if (c == '\n' || c == '\r') {
            if (!dropping_)
                end_line();
            dropping_ = false;
            after_cr_ = c == '\r';
        } else if (!dropping_) {
            partial_.append(c);
            if (partial_.size() == MAX_LINE_BYTES) {
                end_line();
                dropping_ = true;
            }
        }
    }
}

void LineSplitter::finish() {
    if (!partial_.isEmpty())
        end_line();
    after_cr_ = false;
    dropping_ = false;
}

std::optional<QString> LineSplitter::take_line() {
    if (lines_.empty())
        return std::nullopt;
    QString line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void LineSplitter::end_line() {
    QString line = decoder_.decode(partial_);
    lines_.push_back(std::move(line));
    partial_.clear();
}

} // namespace lumivo
