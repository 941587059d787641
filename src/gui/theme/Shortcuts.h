#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace lumivo {

// The window's keys, in one place: the actions take them, and their tooltips name them. On macOS Qt
// reads Ctrl as Command.
inline const QList<QKeySequence> REFRESH_KEYS{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)};
inline const QKeySequence INSTALL_APK_KEY{Qt::CTRL | Qt::Key_O};
inline const QKeySequence CLOSE_WINDOW_KEY{Qt::CTRL | Qt::Key_Q};
inline const QKeySequence SEND_FILES_KEY{Qt::CTRL | Qt::SHIFT | Qt::Key_O};
inline const QKeySequence SAVE_SCREENSHOT_KEY{Qt::CTRL | Qt::Key_S};
inline const QKeySequence ADD_WIFI_DEVICE_KEY{Qt::CTRL | Qt::Key_N};

// "F5, Ctrl+R", as the system writes keys.
inline QString keys_text(const QList<QKeySequence>& keys) {
    QStringList texts;
    for (const QKeySequence& key : keys)
        texts.append(key.toString(QKeySequence::NativeText));
    return texts.join(QStringLiteral(", "));
}

} // namespace lumivo
