#include "gui/wifi/QrCodeView.h"

#include <QPainter>
#include <QTransform>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace lumivo {

namespace {

// Scanners need a light margin of four modules around the symbol.
constexpr int quiet_zone = 4;

std::vector<qrcodegen::QrSegment> segments_for(const QByteArray& utf8) {
    using qrcodegen::QrSegment;
    // makeSegments reads a C string, which would end at a NUL: such a text goes whole, as bytes.
    if (utf8.contains('\0'))
        return {QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.cbegin(), utf8.cend()))};
    return QrSegment::makeSegments(utf8.constData());
}

} // namespace

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(u"QR code"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void QrCodeView::set_text(const QString& text) {
    text_ = text;
    size_ = 0;
    dark_.clear();
    if (!text.isEmpty()) {
        using qrcodegen::QrCode;
        try {
            // Level M exactly, not raised where the symbol has room: a scanner reads a screen well at
            // M, and the capacity at M is what callers may count on.
            const QrCode code = QrCode::encodeSegments(segments_for(text.toUtf8()), QrCode::Ecc::MEDIUM,
                                                       QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
            size_ = code.getSize();
            dark_.reserve(std::size_t(size_) * std::size_t(size_));
            for (int y = 0; y < size_; ++y)
                for (int x = 0; x < size_; ++x)
                    dark_.push_back(code.getModule(x, y));
        } catch (const qrcodegen::data_too_long&) {
            size_ = 0;
            dark_.clear();
        }
    }
    updateGeometry();
    update();
}

QImage QrCodeView::render_image(int pixels) const {
    if (!has_code() || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter, image.rect());
    return image;
}

QSize QrCodeView::sizeHint() const {
    return {200, 200};
}

QSize QrCodeView::minimumSizeHint() const {
    // At least one pixel per module and the quiet zone.
    const int span = (has_code() ? size_ : 21) + 2 * quiet_zone;
    return {span, span};
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (!has_code())
        return;
    QPainter painter(this);
    // Drawn in the device's own pixels: where the pixel ratio is fractional (1.25, 1.5), the widget's
    // edges need not fall on pixel edges, and modules measured in logical pixels would blur.
    const QTransform to_device = painter.deviceTransform();
    const QRectF area = to_device.mapRect(QRectF(rect()));
    painter.setTransform(to_device.inverted(), true);
    const int left = int(std::ceil(area.left())), top = int(std::ceil(area.top()));
    const int width = int(std::floor(area.right())) - left, height = int(std::floor(area.bottom())) - top;
    const int side = std::min(width, height);
    draw(painter, QRect(left + (width - side) / 2, top + (height - side) / 2, side, side));
}

// `square` in the painter's pixels: white, with the modules centred on it, each a whole number of
// pixels wide.
void QrCodeView::draw(QPainter& painter, const QRect& square) const {
    painter.fillRect(square, Qt::white);
    const int module = std::max(1, square.width() / (size_ + 2 * quiet_zone));
    const int left = square.left() + (square.width() - module * size_) / 2;
    const int top = square.top() + (square.height() - module * size_) / 2;
    for (int y = 0; y < size_; ++y) {
        const auto row = dark_.cbegin() + std::ptrdiff_t(y) * size_;
        // A run of dark modules in one rectangle: fewer calls, and no seams between neighbours.
        for (int x = 0; x < size_;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < size_ && row[x])
                ++x;
            painter.fillRect(QRect(left + start * module, top + y * module, (x - start) * module, module),
                             Qt::black);
        }
    }
}

} // namespace lumivo
