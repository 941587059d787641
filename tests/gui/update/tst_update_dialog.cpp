/*
 * Tests UpdateDialog against update replies given as JSON: its texts, layout and colours, which
 * links earn a download button, and how it closes. Each test gets a fresh main window, and make()
 * opens the dialog on it with a callback that records links in opened_ instead of starting a
 * browser. A closed dialog deletes itself later from the event loop, so tests that look at it
 * afterwards hold it in a QPointer. The program's main sets up a screen of known size before the
 * application starts, because the position checks depend on it.
 */
#include "core/update/Version.h"
#include "gui/theme/DialogPlacement.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "gui/update/UpdateDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace lumivo;

namespace {

// A reply with each key the tests use. Tests of missing or odd values build their own.
const nlohmann::json FULL = {
    {"latest", "2.0.1"}, {"note", "Faster mirroring"}, {"url", "https://example.test/get"}};

// True when some pixel of `image` is `color`, give or take `tolerance` on each channel.
bool has_pixel_near(const QImage& image, const QColor& color, int tolerance = 6) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The difference may go either way on each channel: with a tolerance of 6, a wanted
            // 100 accepts 94 to 106.
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance &&
                qAbs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

// A JSON text value, quoted.
QByteArray json_text(const char* text) {
    // Nothing is escaped, so the text must not contain quotes or backslashes.
    return '"' + QByteArray(text) + '"';
}

// The colour on screen at `at` inside `widget`, with whatever shows through it from below.
// Only that one pixel is drawn: larger images make Qt share the work among pooled threads.
QColor pixel(QWidget* widget, QPoint at) {
    // The whole window is rendered, not the widget alone, so a see-through button shows the
    // dialog's background behind it.
    QWidget* window = widget->window();
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::magenta); // not a colour of the program: any of it left shows a hole
    // render() moves the corner of the region to the target offset, so the chosen pixel lands at
    // (0, 0) of the one-pixel image.
    window->render(&image, QPoint(), QRegion(QRect(widget->mapTo(window, at), QSize(1, 1))));
    return image.pixelColor(0, 0);
}

// A part of the dialog by its object name, or null.
template <typename T> T* part(const QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> main_window_;
    // Links handed to the callback since init(), in order. Empty means nothing was opened.
    QList<QUrl> opened_;

    // The dialog shows itself, so callers need no show(). It is never deleted by hand: closing it
    // does that, or else its parent, the main window, takes it along.
    UpdateDialog* make(const nlohmann::json& metadata) {
        return new UpdateDialog(main_window_.get(), metadata, [this](const QUrl& url) { opened_ << url; });
    }

private Q_SLOTS:
    void init() {
        opened_.clear();
        main_window_ = std::make_unique<QWidget>();
        main_window_->resize(580, 650);
        main_window_->show();
        // The dialog's native window is tied to this one, so the main window must be on screen
        // before a test opens a dialog.
        QVERIFY(QTest::qWaitForWindowExposed(main_window_.get()));
    }

    // Also destroys a dialog that a failed test left open. Being application-modal, it would
    // otherwise block input in the next test.
    void cleanup() { main_window_.reset(); }

    void window() {
        QPointer<UpdateDialog> dialog = make(FULL);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Update Available"));
        QCOMPARE(dialog->size(), QSize(400, 200));
        // Minimum and maximum both equal the size, so the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), QSize(400, 200));
        QCOMPARE(dialog->maximumSize(), QSize(400, 200));
        QCOMPARE(dialog->parentWidget(), main_window_.get());
        // parentWidget() is the link between widgets. This one is between native windows, which
        // lets the window system keep the dialog above its parent.
        QCOMPARE(dialog->windowHandle()->transientParent(), main_window_->windowHandle());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        // A spot near the corner, clear of the labels and buttons, so it shows the bare
        // background.
        QCOMPARE(pixel(dialog, {3, 3}), qcolor(BG_DARK));
    }

    void labels() {
        UpdateDialog* dialog = make(FULL);
        QCOMPARE(part<QLabel>(dialog, "updateIcon")->text(), QStringLiteral("\U0001F504"));
        QCOMPARE(part<QLabel>(dialog, "updateIcon")->font().pixelSize(), 36);
        QCOMPARE(part<QLabel>(dialog, "updateIcon")->styleSheet(), QString()); // the default text colour

        QCOMPARE(part<QLabel>(dialog, "updateNote")->text(), QStringLiteral("Faster mirroring"));
        QCOMPARE(part<QLabel>(dialog, "updateNote")->textFormat(), Qt::PlainText);
        QCOMPARE(part<QLabel>(dialog, "updateNote")->font().pixelSize(), 14);
        QVERIFY(!part<QLabel>(dialog, "updateNote")->font().bold());
        QVERIFY(part<QLabel>(dialog, "updateNote")->wordWrap());
        QVERIFY(part<QLabel>(dialog, "updateNote")->width() <= 350);
        // The height equals what the text needs at this width, so no line is cut off.
        QCOMPARE(
            part<QLabel>(dialog, "updateNote")->height(),
            part<QLabel>(dialog, "updateNote")->heightForWidth(part<QLabel>(dialog, "updateNote")->width()));
        QVERIFY(has_pixel_near(part<QLabel>(dialog, "updateNote")->grab().toImage(), qcolor(TEXT_PRIMARY)));

        // The current version is written out here, so this text has to change together with
        // VERSION. texts_from_the_reply() builds its expectation from the constant instead.
        QCOMPARE(part<QLabel>(dialog, "updateVersions")->text(),
                 QStringLiteral("Current: 2.0.0  \u2192  Latest: 2.0.1"));
        QCOMPARE(part<QLabel>(dialog, "updateVersions")->textFormat(), Qt::PlainText);
        QCOMPARE(part<QLabel>(dialog, "updateVersions")->font().pixelSize(), 12);
        QVERIFY(!part<QLabel>(dialog, "updateVersions")->font().bold());
        QVERIFY(
            has_pixel_near(part<QLabel>(dialog, "updateVersions")->grab().toImage(), qcolor(TEXT_SECONDARY)));
        // The tolerance is tighter than the default, so the secondary colour is not mistaken for
        // the primary one.
        QVERIFY(!has_pixel_near(part<QLabel>(dialog, "updateVersions")->grab().toImage(),
                                qcolor(TEXT_PRIMARY), 2));

        // Centred across the width: as much room on the left as on the right, give or take a pixel.
        for (QLabel* label : {part<QLabel>(dialog, "updateIcon"), part<QLabel>(dialog, "updateNote"),
                              part<QLabel>(dialog, "updateVersions")}) {
            const QRect box = label->geometry();
            // right() is the last column inside the box, hence the extra 1. A box 50 wide at 175
            // ends at 224 and leaves 400 - 1 - 224 = 175 on the right.
            QVERIFY(qAbs(box.left() - (dialog->width() - 1 - box.right())) <= 1);
        }
        dialog->close();
    }

    // A long note wraps at 350 pixels and keeps every line.
    void long_note_wraps() {
        const QString note = QStringLiteral("This release mirrors faster, installs several APKs at once and "
                                            "shows the battery of every attached device.");
        UpdateDialog* dialog = make({{"latest", "2.0.1"}, {"note", note.toStdString()}});
        QLabel* label = part<QLabel>(dialog, "updateNote");
        QCOMPARE(label->text(), note);
        // More than 300 shows that the label uses the room it has before it wraps, instead of
        // breaking the text into a narrow column.
        QVERIFY(label->width() > 300 && label->width() <= 350);
        // At least two lines high, which proves that the text wrapped.
        QVERIFY(label->height() >= 2 * label->fontMetrics().lineSpacing());
        QCOMPARE(label->height(), label->heightForWidth(350));
        dialog->close();
    }

    void vertical_paddings() {
        UpdateDialog* dialog = make(FULL);
        const QRect icon = part<QLabel>(dialog, "updateIcon")->geometry();
        const QRect note = part<QLabel>(dialog, "updateNote")->geometry();
        const QRect versions = part<QLabel>(dialog, "updateVersions")->geometry();
        // The buttons sit in a row widget of their own. Its geometry is comparable with that of
        // the labels because they share a parent, the dialog.
        const QRect row = part<QPushButton>(dialog, "laterButton")->parentWidget()->geometry();
        QCOMPARE(icon.top(), 20);
        // bottom() is the last row inside the box, so the gap needs the extra 1: an icon from 20
        // to 59 and a note at 70 give 70 - 59 - 1 = 10.
        QCOMPARE(note.top() - icon.bottom() - 1, 10);
        QCOMPARE(versions.top() - note.bottom() - 1, 5);
        QCOMPARE(row.top() - versions.bottom() - 1, 15);
        // Only a lower bound, because the dialog's height is fixed and spare room may collect at
        // the bottom.
        QVERIFY(dialog->height() - row.bottom() - 1 >= 20);
        dialog->close();
    }

    void buttons() {
        UpdateDialog* dialog = make(FULL);
        QPushButton* download = part<QPushButton>(dialog, "downloadButton");
        QPushButton* later = part<QPushButton>(dialog, "laterButton");
        QVERIFY(download);
        QCOMPARE(download->text(), QStringLiteral("Download Update"));
        QCOMPARE(download->size(), QSize(140, 36));
        QCOMPARE(download->font().pixelSize(), 13);
        QVERIFY(download->font().bold());
        QCOMPARE(later->text(), QStringLiteral("Later"));
        QCOMPARE(later->size(), QSize(100, 36));
        QCOMPARE(later->font().pixelSize(), 13);
        QVERIFY(!later->font().bold());

        // Side by side, 10 pixels apart, the pair centred across the dialog.
        const QRect d(download->mapTo(dialog, QPoint(0, 0)), download->size());
        // mapTo() is needed because a button's own position is relative to the row, not to the
        // dialog.
        const QRect l(later->mapTo(dialog, QPoint(0, 0)), later->size());
        QCOMPARE(d.top(), l.top());
        QCOMPARE(l.left() - d.right() - 1, 10);
        // The pair is 140 + 10 + 100 = 250 wide, which leaves 75 on each side.
        QCOMPARE(d.left(), (400 - 250) / 2);

        // Colours, from the pixels: filled accent, outlined and see-through.
        QCOMPARE(pixel(download, {2, 18}), qcolor(ACCENT));
        // The label on the accent fill is drawn in the dark background colour.
        QVERIFY(has_pixel_near(download->grab().toImage(), qcolor(BG_DARK), 2));
        // Just inside the outline and left of the text: the dialog's background has to show
        // through.
        QCOMPARE(pixel(later, {6, 18}), qcolor(BG_DARK));
        // The middle of the top edge, away from the rounded corners, where only the outline is
        // drawn.
        QCOMPARE(pixel(later, {50, 0}), qcolor(BORDER));
        QVERIFY(has_pixel_near(later->grab().toImage(), qcolor(TEXT_SECONDARY)));
        dialog->close();
    }

    void hover_colours_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hover");
        QTest::newRow("download") << QStringLiteral("downloadButton") << ACCENT_DIM.toString();
        QTest::newRow("later") << QStringLiteral("laterButton") << BG_CARD_HOVER.toString();
    }

    void hover_colours() {
        QFETCH(QString, button);
        QFETCH(QString, hover);
        UpdateDialog* dialog = make(FULL);
        // The dialog must be exposed and then active before the pointer moves, or the hover events
        // may not reach the button.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* target = dialog->findChild<QPushButton*>(button);
        QVERIFY(target);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Starts outside the button, so the next move enters it wherever the pointer was before.
        QTest::mouseMove(dialog->windowHandle(), QPoint(1, 1));
        // The event goes to the native window, so the point is given in dialog coordinates.
        QTest::mouseMove(dialog->windowHandle(), target->mapTo(dialog, QPoint(2, 18)));
        QTRY_VERIFY(target->underMouse());
        // The repaint follows the enter event later, so the colour is polled. The point lies left
        // of the text, where only the button's fill shows.
        QTRY_COMPARE(pixel(target, {2, 18}), qcolor(hover));
        dialog->close();
    }

    void only_later_without_a_link() {
        UpdateDialog* dialog = make({{"latest", "2.0.1"}});
        QVERIFY(!part<QPushButton>(dialog, "downloadButton"));
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("downloadButton")));
        const QRect l(part<QPushButton>(dialog, "laterButton")->mapTo(dialog, QPoint(0, 0)),
                      part<QPushButton>(dialog, "laterButton")->size());
        // A lone button of 100 is centred by itself: (400 - 100) / 2 = 150.
        QCOMPARE(l.left(), 150);
        dialog->close();
    }

    void download_button_only_for_web_links_data() {
        QTest::addColumn<QByteArray>("url"); // the JSON value of `url`; empty: the key is absent
        QTest::addColumn<bool>("offered");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("empty") << json_text("") << false;
        QTest::newRow("https") << json_text("https://example.test/get") << true;
        QTest::newRow("http") << json_text("http://example.test/get") << true;
        // Schemes are compared without regard to case.
        QTest::newRow("scheme in capitals") << json_text("HTTPS://example.test/get") << true;
        QTest::newRow("file") << json_text("file:///etc/passwd") << false;
        QTest::newRow("app scheme") << json_text("lumivo://install") << false;
        QTest::newRow("javascript") << json_text("javascript:alert(1)") << false;
        QTest::newRow("ftp") << json_text("ftp://example.test/get") << false;
        // A web scheme alone is not enough: a host is required too.
        QTest::newRow("no host") << json_text("https://") << false;
        QTest::newRow("relative") << json_text("/download") << false;
        // Raw JSON without quotes, so the value is a number. Like the null below, it has to be
        // turned down without an error.
        QTest::newRow("not a text") << QByteArray("42") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }

    void download_button_only_for_web_links() {
        QFETCH(QByteArray, url);
        QFETCH(bool, offered);
        nlohmann::json metadata = {{"latest", "2.0.1"}};
        // For the empty row the key is left out altogether, which differs from the "empty" row,
        // where it is present with an empty text.
        if (!url.isEmpty())
            metadata["url"] = nlohmann::json::parse(url.cbegin(), url.cend());
        UpdateDialog* dialog = make(metadata);
        QCOMPARE(part<QPushButton>(dialog, "downloadButton") != nullptr, offered);
        // The static check and the visible button must agree, so a link that is turned down never
        // gets a button.
        QCOMPARE(UpdateDialog::download_url(metadata).has_value(), offered);
        dialog->close();
    }

    void texts_from_the_reply_data() {
        // The whole reply as JSON text, so that values of the wrong type can be written too.
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("latest");
        QTest::newRow("note absent") << QByteArray("{\"latest\": \"2.0.1\"}")
                                     << QStringLiteral("A new version is available.")
                                     << QStringLiteral("2.0.1");
        QTest::newRow("note not a text")
            << QByteArray("{\"latest\": \"2.0.1\", \"note\": 7}")
            << QStringLiteral("A new version is available.") << QStringLiteral("2.0.1");
        // An empty note is still a text and is kept empty. The standard sentence stands in only
        // when the note is missing or not a text.
        QTest::newRow("note empty") << QByteArray("{\"latest\": \"2.0.1\", \"note\": \"\"}") << QString()
                                    << QStringLiteral("2.0.1");
        // Tags must appear letter for letter. The plain text format checked in the test keeps
        // QLabel from rendering them.
        QTest::newRow("markup shown as written")
            << QByteArray("{\"latest\": \"<i>3</i>\", \"note\": \"<b>Big</b> <img src=x>\"}")
            << QStringLiteral("<b>Big</b> <img src=x>") << QStringLiteral("<i>3</i>");
        // The spaces around the version are kept, not trimmed.
        QTest::newRow("latest with spaces")
            << QByteArray("{\"latest\": \" 2.0.1 \"}") << QStringLiteral("A new version is available.")
            << QStringLiteral(" 2.0.1 ");
        QTest::newRow("latest a number")
            << QByteArray("{\"latest\": 3}") << QStringLiteral("A new version is available.")
            << QStringLiteral("3");
        // A value that is not a text is shown as compact JSON, so the space after the comma in the
        // reply is gone from the label.
        QTest::newRow("latest an array")
            << QByteArray("{\"latest\": [2, \"1\"]}") << QStringLiteral("A new version is available.")
            << QStringLiteral("[2,\"1\"]");
        // The three bytes E2 9C A8 are the UTF-8 form of U+2728, so this row fails if the reply is
        // read as Latin-1.
        QTest::newRow("non-ASCII") << QByteArray("{\"latest\": \"3\", \"note\": \"Neu \xE2\x9C\xA8\"}")
                                   << QStringLiteral("Neu \u2728") << QStringLiteral("3");
    }

    void texts_from_the_reply() {
        QFETCH(QByteArray, metadata);
        QFETCH(QString, note);
        QFETCH(QString, latest);
        UpdateDialog* dialog = make(nlohmann::json::parse(metadata.cbegin(), metadata.cend()));
        QCOMPARE(part<QLabel>(dialog, "updateNote")->text(), note);
        QCOMPARE(part<QLabel>(dialog, "updateNote")->textFormat(), Qt::PlainText);
        // Both values go into one arg() call, so a percent sign in the reply's version is not
        // taken for a placeholder.
        QCOMPARE(part<QLabel>(dialog, "updateVersions")->text(),
                 QStringLiteral("Current: %1  \u2192  Latest: %2").arg(VERSION, latest));
        QCOMPARE(part<QLabel>(dialog, "updateVersions")->textFormat(), Qt::PlainText);
        dialog->close();
    }

    void centred_on_the_screen() {
        // The test's screen is 1101 x 701: (1101 - 400) / 2 = 350.5 and (701 - 200) / 2 = 250.5, rounded
        // down.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1101, 701));
        // Moved off centre so that the two ways of placing differ: centred on this 580 x 650
        // window the dialog would land at (690, 525), not at (350, 250).
        main_window_->move(600, 300);
        UpdateDialog* dialog = make(FULL);
        QCOMPARE(dialog->pos(), QPoint(350, 250));
        QCOMPARE(dialog->size(), QSize(400, 200));
        dialog->close();
    }

    void centred_position_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("odd width") << QRect(0, 0, 1101, 701) << QPoint(350, 250);
        QTest::newRow("even") << QRect(0, 0, 1920, 1080) << QPoint(760, 440);
        QTest::newRow("exact fit") << QRect(0, 0, 400, 200) << QPoint(0, 0);
        // (399 - 400) / 2 = -0.5 becomes -1 and (197 - 200) / 2 = -1.5 becomes -2. Plain integer
        // division rounds toward zero and would give 0 and -1.
        QTest::newRow("smaller screen rounds down") << QRect(0, 0, 399, 197) << QPoint(-1, -2);
        // The screen's own origin is added: 1920 + (1280 - 400) / 2 = 2360, and (1024 - 200) / 2 =
        // 412.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QPoint(2360, 412);
    }

    void centred_position() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, position);
        // The namespace is spelled out because this method has the same name and would hide the
        // function.
        QCOMPARE(lumivo::centred_position(screen, QSize(400, 200)), position);
    }

    void download_opens_the_link_and_closes() {
        QPointer<UpdateDialog> dialog = make(FULL);
        QTest::mouseClick(part<QPushButton>(dialog, "downloadButton"), Qt::LeftButton);
        // The click is handled before mouseClick returns, so the link is already recorded. The
        // deletion comes later and is waited for.
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.test/get"))});
        QTRY_VERIFY(dialog.isNull());
        // No modal window is left, so the main window takes input again.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void open_url_closes_even_without_a_browser() {
        QPointer<UpdateDialog> dialog = make(FULL);
        // A link other than the one in the reply shows that the argument is what gets opened. The
        // callback returns nothing, so closing cannot depend on whether a browser started.
        dialog->open_url(QUrl(QStringLiteral("https://example.test/other")));
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.test/other"))});
        QTRY_VERIFY(dialog.isNull());
    }

    void later_closes_without_opening() {
        QPointer<UpdateDialog> dialog = make(FULL);
        QTest::mouseClick(part<QPushButton>(dialog, "laterButton"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(opened_.isEmpty());
    }

    void close_control_destroys_it() {
        QPointer<UpdateDialog> dialog = make(FULL);
        // close() returns true only when the dialog accepts the request.
        QVERIFY(dialog->close());
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(opened_.isEmpty());
    }

    void ends_with_the_main_window() {
        QPointer<UpdateDialog> dialog = make(FULL);
        main_window_.reset();
        // A parent deletes its children in its destructor, so the pointer is null at once and no
        // waiting is needed.
        QVERIFY(dialog.isNull());
    }
};

// The dialog is placed by the size of the screen, so the test gives the offscreen platform a screen
// whose width and height are both odd.
int main(int argc, char** argv) {
    // Named relative to the working folder: the platform's arguments are split at colons, and a
    // Windows path has one after its drive letter.
    QTemporaryDir dir(QStringLiteral("screens-XXXXXX"));
    const QString config = QDir::current().relativeFilePath(dir.filePath(QStringLiteral("screens.json")));
    QFile file(config);
    // Without the file the position tests would run on a screen of another size, so the program
    // stops before any test.
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // Without frame margins the dialog's position is that of its content. A device pixel ratio of
    // 1 makes one widget pixel one image pixel, as the colour checks assume.
    file.write("{\"windowFrameMargins\": false,\n"
               "                   \"screens\": [{\"name\": \"odd\", \"x\": 0, \"y\": 0, \"width\": 1101, "
               "\"height\": 701,\n"
               "                                \"logicalDpiX\": 96, \"logicalDpiY\": 96, \"dpr\": 1}]}");
    // Closing writes out the buffered text before the platform plugin reads the file.
    file.close();
    // Has to be set before the QApplication is built, since the platform is chosen and its
    // arguments are read in that constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    QApplication app(argc, argv);
    // Needs the application to exist, and comes before the first widget so that the tests see the
    // theme's colours.
    apply_dark_theme();
    TestUpdateDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_dialog.moc"
