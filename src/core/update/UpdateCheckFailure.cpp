#include "core/update/UpdateCheckFailure.h"

namespace lumivo {

namespace {

// Server texts and library messages may carry line breaks or control characters; the report must
// stay one line, so each of them becomes a space.
QString one_line(QString text) {
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

} // namespace

QString UpdateCheckFailure::error_line() const {
    return one_line(QStringLiteral("[Update Check Error] %1: %2").arg(kind, message));
}

} // namespace lumivo
