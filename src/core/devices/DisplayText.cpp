#include "core/devices/DisplayText.h"

namespace lumivo {

namespace {

char16_t visible_mark(char16_t c) {
    if (c < 0x20)
        return static_cast<char16_t>(0x2400 + c); // ␀ … ␟
    if (c == 0x7F)
        return u'\u2421'; // ␡
    if (c >= 0x80 && c <= 0x9F)
        return u'\uFFFD';
    if (c == 0x2028 || c == 0x2029)
        return u'\u2424'; // ␤: a line or paragraph separator would break the line too
    return c;
}

} // namespace

QString one_line_for_display(QStringView text, qsizetype limit) {
    const bool too_long = text.size() > limit;
    qsizetype keep = too_long ? limit - 1 : text.size();
    if (too_long && keep > 0 && text[keep - 1].isHighSurrogate())
        --keep; // never half of a character
    QString shown;
    shown.reserve(keep + 1);
    for (QChar c : text.first(keep))
        shown.append(QChar(visible_mark(c.unicode())));
    if (too_long)
        shown.append(u'\u2026');
    return shown;
}

} // namespace lumivo
