#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <deque>
#include <optional>

namespace lumivo {

// Cuts a child's output into lines as it arrives. A line ends at LF, CR or CRLF; a CR that ends one
// read and the LF that starts the next are one line end. Lines are cut on bytes, then decoded: neither
// UTF-8 nor any Windows ANSI code page uses the bytes of CR or LF inside a character, so a line never
// splits a character. Bytes that are invalid in the encoding become U+FFFD: one broken byte must not
// cost the install report of the whole line.
//
// A line longer than MAX_LINE_BYTES is cut there and handed on at once; the rest of it, up to its
// end, is dropped. Whatever the child writes, the splitter holds no more than that of a line.
class LineSplitter {
public:
    static constexpr qsizetype MAX_LINE_BYTES = 64 * 1024;

    explicit LineSplitter(QStringConverter::Encoding encoding);

    void feed(QByteArrayView bytes);
    // The output has ended: a last line without an end becomes a line of its own.
    void finish();

    bool has_line() const { return !lines_.empty(); }
    std::optional<QString> take_line();

private:
    void end_line();

    QStringDecoder decoder_;
    QByteArray partial_;
    std::deque<QString> lines_;
    bool after_cr_ = false;
    bool dropping_ = false; // the rest of a line that was cut
};

} // namespace lumivo
