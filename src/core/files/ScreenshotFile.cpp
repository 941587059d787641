#include "core/files/ScreenshotFile.h"

#include <QFileInfo>

namespace lumivo {

namespace {

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr char PNG_END[] = "\0\0\0\0IEND\xae\x42\x60\x82";
constexpr qsizetype NAME_PART_LIMIT = 60;

QString safe_part(const QString& text) {
    QString part;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            part += u'_';
        else
            part += c;
    }
    part = part.simplified().left(NAME_PART_LIMIT);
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
    parts.append(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    return parts.join(u' ') + QStringLiteral(".png");
}

QString free_local_name(const QString& dir, const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 1; QFileInfo::exists(dir + u'/' + candidate); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    return candidate;
}

bool starts_as_png(QByteArrayView head) {
    return head.startsWith(QByteArrayView(PNG_SIGNATURE, 8));
}

bool ends_as_png(QByteArrayView tail) {
    return tail.endsWith(QByteArrayView(PNG_END, 12));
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
