#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QSize>
#include <QString>

#include <optional>

namespace lumivo {

// What a screenshot from a device is called and what it must look like, as pure functions.

// A picture no phone screen comes near (a 4K screen's PNG is some 10 MiB): a device that sends more is
// not sending a screenshot.
inline constexpr qint64 SCREENSHOT_LIMIT_BYTES = 64 * 1024 * 1024;

// A picture may be this wide or high at most: a larger one is no screen.
inline constexpr int SCREENSHOT_SIDE_LIMIT = 16384;
// A decoded picture goes to the clipboard only up to this many pixels (4096 × 4096, 64 MiB as RGBA):
// the clipboard keeps its own copy for as long as the program runs.
inline constexpr qint64 CLIPBOARD_PIXEL_LIMIT = 4096LL * 4096;
// The highest number numbered_name() gives.
inline constexpr int SCREENSHOT_NUMBER_LIMIT = 9999;

// "Pixel 7 R58M123 2026-12-16 11-45-03.png": the device and the local time, with every character that
// Windows refuses in a file name (and the serial's ':' of a phone on Wi-Fi), and every bidirectional
// control, as '_'. The name is at most 255 bytes in UTF-8 even with " (9999)" added, the device's part
// cut at a whole character.
QString screenshot_file_name(const QString& model, const QString& serial, const QDateTime& when);
// `name` for 1, "a (2).png", "a (3).png" … for the numbers after it.
QString numbered_name(const QString& name, int number);

// A PNG's width and height from its header (the signature and the IHDR chunk, 24 bytes), or nothing.
std::optional<QSize> png_size(QByteArrayView head);

// The eight bytes that start every PNG file.
bool starts_as_png(QByteArrayView head);
// A PNG's last twelve bytes are its IEND chunk: anything else was cut short.
bool ends_as_png(QByteArrayView tail);
// What a device sent in place of a picture, for a message: its text when it wrote one ("Capturing
// failed."), or empty for bytes that are no text.
QString non_png_text(QByteArrayView head);

// Why a picture could not be written into `folder`: that it has no room ("… has no room for the
// screenshot: 1.2 MB free, 3.4 MB needed") when the system said so or fewer bytes are free than needed;
// otherwise a plain sentence. `free_bytes` below 0: unknown.
QString save_failure_text(const QString& folder, bool disk_full, qint64 free_bytes, qint64 needed_bytes);

} // namespace lumivo
