#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace lumivo {

// Shows a text as a QR code (error correction level M), black modules on a white square whatever the
// theme, with a quiet zone of at least four modules: what a phone's camera needs to read it off a
// screen. Each module covers whole device pixels, at any device pixel ratio, so no edge is blurred.
//
// The text may be a secret (a pairing password): it is neither logged nor handed to accessibility.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);

    // An empty text, or one too long for any QR code at level M (about 2300 bytes of UTF-8), shows
    // nothing; has_code() then says false.
    void set_text(const QString& text);
    QString text() const { return text_; }
    bool has_code() const { return size_ > 0; }
    // Modules per side without the quiet zone (21 to 177); 0 without a code.
    int modules() const { return size_; }

    // The code on a white square of pixels × pixels, as the widget draws it; a null image without a code.
    QImage render_image(int pixels) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter, const QRect& square) const;

    QString text_;
    int size_ = 0;
    std::vector<bool> dark_; // size_ × size_, row by row
};

} // namespace lumivo
