#pragma once

#include <QLabel>

#include <memory>

namespace lumivo {

// A label that starts with an emoji, drawn from a picture made once per process, and may go on with
// plain text ("🔋 64%"). text() is the whole text, as with any label.
//
// Colour emoji fonts (Noto Color Emoji on Linux) are bitmap fonts scaled to the size asked for, and
// Qt does not cache such glyphs: every size query and every paint of a label laid out as text
// decodes the glyph's PNG again, several times. On a list of cards that made layout and painting take
// tens of milliseconds on the UI thread. Here the emoji is laid out and drawn once per emoji, font,
// colour and pixel ratio; the trailing text is ordinary text in the label's font and colour.
class EmojiLabel : public QLabel {
    Q_OBJECT
public:
    EmojiLabel(const QString& emoji, const QString& trailing_text, QWidget* parent);

    // Draws the picture that a label with this emoji, font, text colour and pixel ratio will show,
    // ahead of need (the first one costs a font load and a PNG decode or two).
    static void prepare(const QString& emoji, const QFont& font, const QColor& pen, qreal ratio);

    // The text after the emoji ("🔋 64%" becoming "🔋 63%"); the emoji's picture is kept.
    void set_trailing_text(const QString& trailing_text);

    // A filled rounded rectangle behind the emoji (the card's icon tile).
    void set_background(const QColor& color, int radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Picture;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Picture& picture() const;
    QSize content_size() const;

    QString emoji_;
    QString trailing_;
    QColor background_;
    int radius_ = 0;
    // The picture last used, and what it was drawn for.
    mutable std::shared_ptr<const Picture> picture_;
    mutable QFont picture_font_;
    mutable QColor picture_pen_;
    mutable qreal picture_ratio_ = 0;
};

} // namespace lumivo
