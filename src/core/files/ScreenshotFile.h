#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace lumivo {

// What a screenshot from a device is called and what it must look like, as pure functions.

// A picture no phone screen comes near (a 4K screen's PNG is some 10 MiB): a device that sends more is
// not sending a screenshot.
inline constexpr qint64 SCREENSHOT_LIMIT_BYTES = 64 * 1024 * 1024;

// "Pixel 7 R58M123 2026-12-16 11-45-03.png": the device and the local time, with every character that
// Windows refuses in a file name (and the serial's ':' of a phone on Wi-Fi) as '_'.
QString screenshot_file_name(const QString& model, const QString& serial, const QDateTime& when);
// `name`, or with " (1)", " (2)" … before its suffix, the first that is not in `dir` yet.
QString free_local_name(const QString& dir, const QString& name);

// The eight bytes that start every PNG file.
bool starts_as_png(QByteArrayView head);
// A PNG's last twelve bytes are its IEND chunk: anything else was cut short.
bool ends_as_png(QByteArrayView tail);
// What a device sent in place of a picture, for a message: its text when it wrote one ("Capturing
// failed."), or empty for bytes that are no text.
QString non_png_text(QByteArrayView head);

} // namespace lumivo
