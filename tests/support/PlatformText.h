#pragma once

#include <QFontMetrics>
#include <QGuiApplication>

namespace lumivo::test {

// Qt's offscreen platform on Windows has no fonts: it draws every character as a box as wide as the
// font is high, so a text that fits everywhere else is cut short there, and what a label shows cannot
// be compared with what it would show. Such checks skip with this reason; Linux runs them.
inline constexpr char NO_TEXT_REASON[] =
    "This platform draws every character as a box (Qt's offscreen platform on Windows): texts are cut "
    "short that fit elsewhere";

inline bool platform_draws_text() {
    return QFontMetrics(QGuiApplication::font()).inFontUcs4(u'A');
}

} // namespace lumivo::test
