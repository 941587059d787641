#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// Every colour the program sets (sRGB). Written as text so that style sheets and QColor share them.
inline constexpr QStringView BG_DARK = u"#0D0F12";
inline constexpr QStringView BG_CARD = u"#161A1F";
inline constexpr QStringView BG_CARD_HOVER = u"#1E2329";
inline constexpr QStringView BG_CARD_ACTIVE = u"#252B33";
inline constexpr QStringView ACCENT = u"#00D68F";
inline constexpr QStringView ACCENT_DIM = u"#00A86E";
inline constexpr QStringView TEXT_PRIMARY = u"#E8ECF1";
inline constexpr QStringView TEXT_SECONDARY = u"#7A8494";
inline constexpr QStringView TEXT_MUTED = u"#4A5568";
inline constexpr QStringView BORDER = u"#2A3040";
inline constexpr QStringView RED = u"#FF6B6B";
inline constexpr QStringView YELLOW = u"#FFD93D";

// Hover colour of the OK button of a failed installation's popup.
inline constexpr QStringView FAILURE_HOVER = u"#CC5555";

} // namespace lumivo
