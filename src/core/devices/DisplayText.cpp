#include "core/devices/DisplayText.h"

#include <algorithm>

namespace lumivo {

namespace {

constexpr char16_t ESC = 0x1B;
constexpr char16_t DEL = 0x7F;
constexpr char16_t LINE_SEPARATOR = 0x2028;
constexpr char16_t PARAGRAPH_SEPARATOR = 0x2029;

// Appends what shows for `c`. Marks are ASCII but for one, so that every font draws them; the control
// pictures (U+2400…) that would say more are in no font a user can be sure to have.
void append_shown(QString& shown, char16_t c) {
    if (c < 0x20 || c == DEL) {
        shown.append(u'^');
        shown.append(QChar(c ^ 0x40)); // ^@ … ^_, and ^? for DEL
    } else if (c >= 0x80 && c <= 0x9F) {
        // A C1 control as its 7-bit form, ESC and one character: what a terminal reads either as.
        shown.append(u'^');
        shown.append(QChar(ESC ^ 0x40));
        shown.append(QChar(c - 0x40));
    } else if (c == LINE_SEPARATOR || c == PARAGRAPH_SEPARATOR) {
        shown.append(u'\u21B5'); // ↵: the text breaks the line here
    } else if (is_bidi_control(c)) {
        shown.append(QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper());
    } else {
        shown.append(QChar(c));
    }
}

} // namespace

bool is_bidi_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

QString cut_to_utf8(QStringView text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype size = text.sliced(i, pair ? 2 : 1).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += pair ? 2 : 1;
    }
    return text.first(i).toString();
}

QString one_line_for_display(QStringView text, qsizetype limit) {
    QString shown;
    shown.reserve(std::min(text.size(), limit) + 1);
    // Where the text is cut if it turns out too long: after the last whole character whose marks end
    // one place before the limit, leaving room for "…".
    qsizetype cut = 0;
    for (qsizetype i = 0; i < text.size() && shown.size() <= limit; ++i) {
        const QChar c = text[i];
        append_shown(shown, c.unicode());
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            shown.append(text[++i]); // never half of a character
        if (shown.size() < limit)
            cut = shown.size();
    }
    if (shown.size() > limit) {
        shown.truncate(cut);
        shown.append(u'\u2026');
    }
    return shown;
}

} // namespace lumivo
