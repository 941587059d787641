#include "gui/theme/EmojiLabel.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace lumivo {

struct EmojiLabel::Picture {
    QPixmap pixmap;        // device pixels; its device pixel ratio set
    qreal ascent = 0;      // logical pixels from its top to the baseline
    qreal advance = 0;     // logical width that the emoji takes in a line
    qreal height = 0;      // logical
    bool coloured = false; // drawn in its own colours, whatever the pen (a colour emoji font)
};

namespace {

using SharedPicture = std::shared_ptr<const EmojiLabel::Picture>;

bool is_pen_colour(QRgb premultiplied, QRgb pen) {
    const QRgb pixel = qUnpremultiply(premultiplied);
    return std::abs(qRed(pixel) - qRed(pen)) < 16 && std::abs(qGreen(pixel) - qGreen(pen)) < 16 &&
           std::abs(qBlue(pixel) - qBlue(pen)) < 16;
}

// Draws the emoji once on a canvas with room around its line and keeps the line plus whatever ink
// overhangs it. Asking the font for the ink's bounds instead costs FreeType several more decodes.
SharedPicture draw_picture(const QString& emoji, const QFont& font, const QColor& pen, qreal ratio) {
    const QFontMetricsF metrics(font);
    // A font engine may answer nonsense for a glyph it cannot measure: Qt 6.4's GDI engine gives a
    // bitmap-only colour font (Noto Color Emoji under Wine) advances of millions of pixels, and a
    // canvas that wide took minutes to clear. Then the ink alone decides the width.
    const qreal measured = std::ceil(metrics.horizontalAdvance(emoji));
    const bool sane = measured >= 0 && measured <= 4 * metrics.height();
    const qreal advance = sane ? measured : 0;
    const qreal room = sane ? measured : metrics.height();
    const qreal pad = std::ceil(metrics.height() / 2);
    QImage canvas(QSize(std::ceil((room + 2 * pad) * ratio), std::ceil((metrics.height() + 2 * pad) * ratio)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.scale(ratio, ratio);
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(QPointF(pad, pad + metrics.ascent()), emoji);
    }
    // In device pixels: the line's box, grown to take in every inked pixel.
    int left = std::floor(pad * ratio), right = std::ceil((pad + advance) * ratio);
    int top = std::floor(pad * ratio), bottom = std::ceil((pad + metrics.height()) * ratio);
    bool coloured = false;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            coloured = coloured || (qAlpha(row[x]) > 64 && !is_pen_colour(row[x], pen.rgb()));
        }
    }
    auto picture = std::make_shared<EmojiLabel::Picture>();
    picture->pixmap = QPixmap::fromImage(canvas.copy(left, top, right - left, bottom - top));
    picture->pixmap.setDevicePixelRatio(ratio);
    picture->ascent = (pad + metrics.ascent()) - top / ratio;
    picture->advance = (right - left) / ratio;
    picture->height = (bottom - top) / ratio;
    picture->coloured = coloured;
    return picture;
}

// Widgets live on the UI thread only, and so does this cache. A colour emoji is kept once per font and
// pixel ratio; a monochrome one (from a font without colour glyphs) once per pen colour too.
SharedPicture find_or_draw(const QString& emoji, const QFont& font, const QColor& pen, qreal ratio) {
    static QHash<QString, SharedPicture> pictures;
    const QString key = emoji + QChar(0x1F) + font.key() + QChar(0x1F) + QString::number(ratio);
    SharedPicture found = pictures.value(key);
    if (!found) {
        found = draw_picture(emoji, font, pen, ratio);
        pictures.insert(key, found);
    }
    if (found->coloured)
        return found;
    const QString pen_key = key + QChar(0x1F) + pen.name(QColor::HexArgb);
    SharedPicture tinted = pictures.value(pen_key);
    if (!tinted) {
        tinted = draw_picture(emoji, font, pen, ratio);
        pictures.insert(pen_key, tinted);
    }
    return tinted;
}

} // namespace

EmojiLabel::EmojiLabel(const QString& emoji, const QString& trailing_text, QWidget* parent)
    : QLabel(parent), emoji_(emoji), trailing_(trailing_text) {
    setTextFormat(Qt::PlainText);
    setText(emoji + trailing_text);
}

void EmojiLabel::set_trailing_text(const QString& trailing_text) {
    trailing_ = trailing_text;
    setText(emoji_ + trailing_text);
}

void EmojiLabel::prepare(const QString& emoji, const QFont& font, const QColor& pen, qreal ratio) {
    find_or_draw(emoji, font, pen, ratio);
}

const EmojiLabel::Picture& EmojiLabel::picture() const {
    const qreal ratio = devicePixelRatioF();
    const QColor pen = palette().color(foregroundRole());
    if (!picture_ || picture_font_ != font() || picture_ratio_ != ratio ||
        (!picture_->coloured && picture_pen_ != pen)) {
        picture_ = find_or_draw(emoji_, font(), pen, ratio);
        picture_font_ = font();
        picture_pen_ = pen;
        picture_ratio_ = ratio;
    }
    return *picture_;
}

void EmojiLabel::set_background(const QColor& color, int radius) {
    background_ = color;
    radius_ = radius;
    update();
}

QSize EmojiLabel::content_size() const {
    const Picture& emoji = picture();
    const QFontMetricsF metrics(font());
    const qreal width = emoji.advance + (trailing_.isEmpty() ? 0 : metrics.horizontalAdvance(trailing_));
    const qreal below = std::max(emoji.height - emoji.ascent, metrics.descent());
    const qreal above = std::max(emoji.ascent, metrics.ascent());
    return QSize(std::ceil(width), std::ceil(above + below));
}

QSize EmojiLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth();
    return content_size() +
           QSize(margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame);
}

QSize EmojiLabel::minimumSizeHint() const {
    return sizeHint();
}

void EmojiLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (background_.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    drawFrame(&painter);
    const Picture& emoji = picture();
    const QRect box =
        QStyle::alignedRect(layoutDirection(), QStyle::visualAlignment(layoutDirection(), alignment()),
                            content_size(), contentsRect());
    const QFontMetricsF metrics(font());
    const qreal baseline = box.top() + std::max(emoji.ascent, metrics.ascent());
    painter.drawPixmap(QPointF(box.left(), baseline - emoji.ascent), emoji.pixmap);
    if (trailing_.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPointF(box.left() + emoji.advance, baseline), trailing_);
}

} // namespace lumivo
