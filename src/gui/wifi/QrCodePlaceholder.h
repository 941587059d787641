#pragma once

#include <QLabel>

namespace lumivo {

// Stands where the QR code is drawn until its widget is in: the text a phone would scan, as plain text.
class QrCodePlaceholder : public QLabel {
public:
    explicit QrCodePlaceholder(QWidget* parent = nullptr) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setMinimumSize(180, 180);
        setAccessibleName(QStringLiteral("QR code"));
    }
    void set_text(const QString& text) { setText(text); }
};

} // namespace lumivo
