#include "core/files/ScreenshotFile.h"

#include "core/devices/DisplayText.h"

#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QtEndian>

namespace lumivo {

namespace {

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr char PNG_END[] = "\0\0\0\0IEND\xae\x42\x60\x82";
constexpr qsizetype NAME_PART_LIMIT = 60;
// 255 bytes, the limit of one name on every common file system, less " (9999)" and ".png".
constexpr qsizetype NAME_STEM_BYTES = 255 - 7 - 4;

QString safe_part(const QString& text) {
    QString part;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || is_bidi_control(c.unicode()) || QStringView(u"<>:\"/\\|?*").contains(c))
            part += u'_';
        else
            part += c;
    }
    part = part.simplified();
    if (part.size() > NAME_PART_LIMIT)
        part.truncate(part.at(NAME_PART_LIMIT - 1).isHighSurrogate() ? NAME_PART_LIMIT - 1 : NAME_PART_LIMIT);
    // Windows drops a trailing dot or blank of a name; a leading dot hides the file elsewhere.
    while (part.endsWith(u'.') || part.endsWith(u' '))
        part.chop(1);
    while (part.startsWith(u'.'))
        part.remove(0, 1);
    return part;
}

} // namespace

QString screenshot_file_name(const QString& model, const QString& serial, const QDateTime& when) {
    QStringList parts;
    for (const QString& part : {safe_part(model), safe_part(serial)}) {
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    }
    const QString time = when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString device = cut_to_utf8(parts.join(u' '), NAME_STEM_BYTES - time.size() - 1);
    while (device.endsWith(u'.') || device.endsWith(u' '))
        device.chop(1);
    return (device.isEmpty() ? time : device + u' ' + time) + QStringLiteral(".png");
}

QString numbered_name(const QString& name, int number) {
    if (number <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(suffix);
}

std::optional<QSize> png_size(QByteArrayView head) {
    if (head.size() < 24 || !starts_as_png(head) || head.sliced(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(head.data() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.data() + 20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
        return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

bool starts_as_png(QByteArrayView head) {
    return head.startsWith(QByteArrayView(PNG_SIGNATURE, 8));
}

bool ends_as_png(QByteArrayView tail) {
    return tail.endsWith(QByteArrayView(PNG_END, 12));
}

QString save_failure_text(const QString& folder, bool disk_full, qint64 free_bytes, qint64 needed_bytes) {
    const QString shown = QDir::toNativeSeparators(folder);
    if (disk_full || (free_bytes >= 0 && free_bytes < needed_bytes)) {
        const QLocale locale = QLocale::system();
        return QStringLiteral("%1 has no room for the screenshot: %2 free, %3 needed.")
            .arg(shown, locale.formattedDataSize(std::max<qint64>(free_bytes, 0)),
                 locale.formattedDataSize(needed_bytes));
    }
    return QStringLiteral("The screenshot could not be saved in %1.").arg(shown);
}

QString non_png_text(QByteArrayView head) {
    const QString text = QString::fromUtf8(head.first(std::min<qsizetype>(head.size(), 200))).simplified();
    for (const QChar c : text) {
        if (c == QChar::ReplacementCharacter || (!c.isPrint() && !c.isSpace()))
            return {};
    }
    return text;
}

} // namespace lumivo
