/*
 * Exercises EmojiLabel through its size hints and through the pixels it draws. Tests that look at
 * pixels first place the label in a dark window and wait until that window is exposed, then grab
 * the picture and search it for an exact colour or for clearly coloured pixels. Several tests need
 * real emoji glyphs and skip when none of the theme's emoji families is installed.
 */
#include "gui/theme/EmojiLabel.h"

#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// Pixels of the label's picture within `area` that have exactly this colour.
int pixels_in(QWidget* widget, const QRect& area, const QColor& color) {
    // The area is in widget coordinates but indexes the image directly, so the two agree only at a
    // device pixel ratio of 1.
    const QImage image = widget->grab().toImage();
    int count = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence "<=": a height
    // of 10 from 0 ends at 9.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// Pixels within `area` that are neither the background nor a shade between it and the pen: the
// colours of a colour emoji.
int coloured_pixels_in(QWidget* widget, const QRect& area) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Shades of grey have nearly equal channels and fail both tests. A pixel such as (200,
            // 120, 110) counts, since 200 - 120 = 80 is above 40.
            count += std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40;
        }
    return count;
}

} // namespace

namespace {
bool has_emoji_font() {
    // Families are matched by their exact names, and one match is enough.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : emoji_font_families())
        if (installed.contains(family))
            return true;
    return false;
}
} // namespace

class TestEmojiLabel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;

    // The window owns the label, so the pointer is good until the next call or cleanup(). The
    // result is null when the window is not exposed in time, which callers check first.
    EmojiLabel* show_label(const QString& emoji, const QString& trailing, const QFont& font,
                           QStringView color) {
        window_ = std::make_unique<QWidget>();
        QPalette dark = window_->palette();
        dark.setColor(QPalette::Window, qcolor(BG_DARK));
        window_->setPalette(dark);
        window_->setAutoFillBackground(true);
        auto* label = new EmojiLabel(emoji, trailing, window_.get());
        label->setFont(font);
        set_text_color(label, color);
        // No layout manages the label, so it is sized by hand. This comes after setFont because
        // the hint depends on the font.
        label->resize(label->sizeHint());
        window_->resize(label->sizeHint() + QSize(20, 20));
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get()) ? label : nullptr;
    }

private Q_SLOTS:
    void cleanup() { window_.reset(); }

    void its_text_is_the_whole_text() {
        EmojiLabel label(u"🔋"_s, u" 64%"_s, nullptr);
        QCOMPARE(label.text(), u"🔋 64%"_s);
        QCOMPARE(label.textFormat(), Qt::PlainText);
    }

    void its_size_holds_the_emoji_the_text_and_the_margins_data() {
        QTest::addColumn<QMargins>("margins");
        QTest::newRow("none") << QMargins();
        // Adds 0 + 16 to the width and 2 + 16 to the height, so the expected hint is 16 wider and
        // 18 taller than the bare one. The uneven values would expose swapped sides.
        QTest::newRow("card column") << QMargins(0, 2, 16, 16);
    }
    void its_size_holds_the_emoji_the_text_and_the_margins() {
        if (!has_emoji_font())
            QSKIP("no colour emoji font installed: emoji have no glyphs to measure");
        QFETCH(QMargins, margins);
        EmojiLabel bare(u"🔋"_s, u" 64%"_s, nullptr);
        bare.setFont(pixel_font(13, true));
        EmojiLabel label(u"🔋"_s, u" 64%"_s, nullptr);
        label.setFont(pixel_font(13, true));
        label.setContentsMargins(margins);
        const QFontMetrics metrics(label.font());
        // The hint must exceed the text's own width by more than half a line height, which shows
        // that the emoji takes up real room.
        QVERIFY(bare.sizeHint().width() > metrics.horizontalAdvance(u" 64%"_s) + metrics.height() / 2);
        QVERIFY(bare.sizeHint().height() >= metrics.height());
        QCOMPARE(label.sizeHint(),
                 bare.sizeHint() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
        // With both hints equal, a layout that respects the minimum cannot squeeze the picture.
        QCOMPARE(label.minimumSizeHint(), label.sizeHint());
    }

    void its_text_is_drawn_in_the_palette_colour() {
        EmojiLabel* label = show_label(u"🔋"_s, u" 64%"_s, pixel_font(13, true), RED);
        QVERIFY(label);
        // The emoji leads, so the right half holds only text. Halving rounds down, which keeps the
        // area inside the picture: a width of 61 gives columns 30 to 59.
        const QRect text_part(label->width() / 2, 0, label->width() / 2, label->height());
        // Smoothed glyph edges are blends, so this asks for at least one fully covered pixel in
        // the exact colour.
        QVERIFY(pixels_in(label, text_part, qcolor(RED)) > 0);
    }

    void a_colour_emoji_keeps_its_colours() {
        if (!has_emoji_font())
            QSKIP("no colour emoji font installed");
        EmojiLabel* label = show_label(u"📱"_s, QString(), emoji_font(22), TEXT_PRIMARY);
        QVERIFY(label);
        QVERIFY(coloured_pixels_in(label, label->rect()) > 20);
    }

    // A glyph from an ordinary font is drawn with the pen: a new colour must not show the old picture.
    void a_monochrome_symbol_follows_the_text_colour() {
        EmojiLabel* label = show_label(u"✓"_s, QString(), pixel_font(20, true), YELLOW);
        QVERIFY(label);
        QVERIFY(pixels_in(label, label->rect(), qcolor(YELLOW)) > 0);
        set_text_color(label, RED);
        QVERIFY(pixels_in(label, label->rect(), qcolor(RED)) > 0);
        // No yellow may remain: the picture was really redrawn and not laid over the old one.
        QCOMPARE(pixels_in(label, label->rect(), qcolor(YELLOW)), 0);
    }

    void a_new_font_gives_a_new_picture() {
        EmojiLabel* label = show_label(u"📱"_s, QString(), emoji_font(22), TEXT_PRIMARY);
        QVERIFY(label);
        const QSize small = label->sizeHint();
        label->setFont(emoji_font(44));
        // Twice the font size should give about twice the picture. Asking for more than 1.5 times
        // allows for glyph sizes that do not scale exactly.
        QVERIFY(label->sizeHint().width() > small.width() * 3 / 2);
        QVERIFY(label->sizeHint().height() > small.height() * 3 / 2);
    }

    void the_background_is_a_rounded_tile() {
        EmojiLabel* label = show_label(u"📱"_s, QString(), emoji_font(22), TEXT_PRIMARY);
        QVERIFY(label);
        label->setAlignment(Qt::AlignCenter);
        label->resize(48, 48);
        label->set_background(qcolor(ACCENT_DIM), 10);
        const QImage image = label->grab().toImage();
        // Points chosen for a 48 pixel tile with corners of radius 10. Row 4 lies above the
        // centred glyph, and (44, 44) is about 9 pixels from the corner's centre at (38, 38), so
        // it is still inside. (0, 0) is over 13 from (10, 10), so it falls outside the curve.
        QCOMPARE(image.pixelColor(10, 4), qcolor(ACCENT_DIM));
        QCOMPARE(image.pixelColor(44, 44), qcolor(ACCENT_DIM));
        QVERIFY(image.pixelColor(0, 0) != qcolor(ACCENT_DIM)); // the corner is cut
    }

    void prepared_pictures_are_the_ones_shown() {
        if (!has_emoji_font())
            QSKIP("no colour emoji font installed: emoji have no glyphs to measure");
        const QFont font = emoji_font(30);
        // Uses the same emoji, font and colour as the label below, so that the label asks for the
        // picture prepared here.
        EmojiLabel::prepare(u"📲"_s, font, qcolor(TEXT_MUTED), 1.0);
        EmojiLabel* label = show_label(u"📲"_s, QString(), font, TEXT_MUTED);
        QVERIFY(label);
        QVERIFY(label->sizeHint().width() >= QFontMetrics(font).height() / 2);
    }
};

// The generated main creates the QApplication before the tests run, as fonts and widgets require.
QTEST_MAIN(TestEmojiLabel)
#include "tst_emoji_label.moc"
