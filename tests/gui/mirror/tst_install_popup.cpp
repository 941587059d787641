/*
 * Drives the install popup as a real window and checks its place, look, closing and modality from
 * outside, through object names, grabbed pixels and simulated mouse input. A fresh owner window is
 * made before each test function or data row and destroyed afterwards, so no popup outlives its
 * test. Tests open a popup on that owner and wait until it is exposed before measuring or
 * clicking. They hold it in a QPointer, which turns null on destruction and so shows that closing
 * really deletes the object.
 */
#include "gui/mirror/InstallPopup.h"

#include "gui/theme/DialogPlacement.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace lumivo;

namespace {

// A part of a widget by its object name, or null.
template <typename T> T* part(const QWidget* widget, const char* name) {
    // The search is recursive, so a part is found however deeply it is nested.
    return widget->findChild<T*>(QString::fromLatin1(name));
}

// Whether any pixel of the widget, as drawn, has exactly this colour.
bool shows_color(QWidget* widget, QStringView color) {
    const QImage image = widget->grab().toImage();
    // Alpha is masked out of both sides below, so only red, green and blue must agree. The match
    // is exact: antialiased edge pixels do not count, and text passes through the solid core of
    // its strokes.
    const QRgb wanted = qcolor(color).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF))
                return true;
    return false;
}

// The point is in the widget's own coordinates, which equal image pixels at a device pixel ratio
// of 1.
QColor color_at(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

class TestInstallPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void centred_position_data();
    void centred_position();
    void placed_in_the_middle_of_the_screen();
    void looks_data();
    void looks();
    void ok_destroys_it();
    void window_close_destroys_it();
    void several_stack_and_the_newest_is_modal();

private:
    QWidget* owner_ = nullptr;
};

void TestInstallPopup::init() {
    apply_dark_theme();
    owner_ = new QWidget;
    // Clear of the popup in the middle of the screen: the offscreen platform finds the window under
    // the pointer without regard to stacking, and the pointer must find the popup.
    owner_->setGeometry(0, 0, 200, 200);
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_));
}

void TestInstallPopup::cleanup() {
    // Must come before the delete, since the position is relative to the owner.
    QTest::mouseMove(owner_, QPoint(5, 5)); // away from where the next popup will be
    // Also deletes a popup the test left open, because the owner is its parent.
    delete owner_;
    owner_ = nullptr;
}

void TestInstallPopup::centred_position_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("corner");
    // (1365 - 280) / 2 is 542.5, giving 542, and (768 - 120) / 2 is 324.
    QTest::newRow("1365 x 768, halves rounded down") << QSize(1365, 768) << QPoint(542, 324);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QPoint(820, 480);
    QTest::newRow("exactly the popup") << QSize(280, 120) << QPoint(0, 0);
    // Both halves are -0.5 and must give -1. Plain integer division would truncate to 0, so this
    // row tells flooring from truncation.
    QTest::newRow("smaller than the popup, rounded down") << QSize(279, 119) << QPoint(-1, -1);
}

void TestInstallPopup::centred_position() {
    QFETCH(QSize, screen);
    QFETCH(QPoint, corner);
    // The namespace is spelled out because the test method of the same name hides the free
    // function.
    QCOMPARE(lumivo::centred_position(QRect(QPoint(0, 0), screen),
                                      QSize(InstallPopup::WIDTH, InstallPopup::HEIGHT)),
             corner);
}

void TestInstallPopup::placed_in_the_middle_of_the_screen() {
    QPointer<InstallPopup> popup = InstallPopup::open(owner_, true);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // The full screen geometry, not the part left free by panels.
    const QRect screen = owner_->screen()->geometry();
    QCOMPARE(popup->pos(), lumivo::centred_position(screen, QSize(280, 120)));
    QCOMPARE(popup->size(), QSize(280, 120));
    // Equal minimum and maximum sizes keep the user from resizing the popup.
    QCOMPARE(popup->minimumSize(), QSize(280, 120));
    QCOMPARE(popup->maximumSize(), QSize(280, 120));
    QCOMPARE(popup->windowTitle(), u"Installation Completed"_qs);
    QCOMPARE(popup->parentWidget(), owner_);
    // Having a parent would normally embed a widget, so this confirms it is still a top-level
    // window.
    QVERIFY(popup->isWindow());
}

void TestInstallPopup::looks_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("button_text");
    QTest::newRow("success") << true << u"\u2713"_qs << u"Success!"_qs << ACCENT.toString()
                             << ACCENT_DIM.toString() << BG_DARK.toString();
    QTest::newRow("failure") << false << u"\u2717"_qs << u"Failed!"_qs << RED.toString() << u"#CC5555"_qs
                             << TEXT_PRIMARY.toString();
}

void TestInstallPopup::looks() {
    QFETCH(bool, success);
    QFETCH(QString, icon);
    QFETCH(QString, message);
    QFETCH(QString, color);
    QFETCH(QString, hover);
    QFETCH(QString, button_text);
    QPointer<InstallPopup> popup = InstallPopup::open(owner_, success);
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    QCOMPARE(part<QLabel>(popup, "installIcon")->text(), icon);
    QCOMPARE(part<QLabel>(popup, "installIcon")->font().pixelSize(), 24);
    QVERIFY(part<QLabel>(popup, "installIcon")->font().bold());
    QCOMPARE(part<QLabel>(popup, "installMessage")->text(), message);
    QCOMPARE(part<QLabel>(popup, "installMessage")->font().pixelSize(), 18);
    QVERIFY(part<QLabel>(popup, "installMessage")->font().bold());
    QVERIFY(shows_color(part<QLabel>(popup, "installIcon"), color));
    QVERIFY(shows_color(part<QLabel>(popup, "installMessage"), color));

    QPushButton* ok = part<QPushButton>(popup, "okButton");
    QCOMPARE(ok->text(), u"OK"_qs);
    QCOMPARE(ok->size(), QSize(100, 32));
    QCOMPARE(ok->font().pixelSize(), 13);
    QVERIFY(ok->font().bold());
    QCOMPARE(color_at(popup, QPoint(3, 3)), qcolor(BG_DARK));
    // Half the button's height and 10 pixels in: clear of the corners and left of the centred
    // text, so the pixel shows plain button fill.
    const QPoint inside_button_left = ok->geometry().topLeft() + QPoint(10, 16);
    QCOMPARE(color_at(popup, inside_button_left), qcolor(color));
    QVERIFY(shows_color(ok, button_text));
    // Row and button are centred horizontally.
    QCOMPARE(ok->x(), (popup->width() - ok->width()) / 2);

    QTest::mouseMove(ok, QPoint(50, 16));
    // Enter events and the repaint arrive through the event loop, so this check and the next one
    // poll.
    QTRY_VERIFY(ok->underMouse());
    QTRY_COMPARE(color_at(ok, QPoint(10, 16)), qcolor(hover));
}

void TestInstallPopup::ok_destroys_it() {
    QPointer<InstallPopup> popup = InstallPopup::open(owner_, true);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTest::mouseClick(part<QPushButton>(popup, "okButton"), Qt::LeftButton);
    // Polling lets a deletion deferred to the event loop take place.
    QTRY_VERIFY(popup.isNull());
}

void TestInstallPopup::window_close_destroys_it() {
    QPointer<InstallPopup> popup = InstallPopup::open(owner_, false);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // True means the close was accepted; destruction is checked separately.
    QVERIFY(popup->close()); // what the window manager's close button does
    QTRY_VERIFY(popup.isNull());
}

void TestInstallPopup::several_stack_and_the_newest_is_modal() {
    QPointer<InstallPopup> first = InstallPopup::open(owner_, true);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QVERIFY(first->isModal());
    QCOMPARE(QApplication::activeModalWidget(), first.data());
    QPointer<InstallPopup> second = InstallPopup::open(owner_, false);
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QCOMPARE(QApplication::activeModalWidget(), second.data());
    QVERIFY(first->isVisible());

    // The newest goes first because its modality blocks input to the older popup. Modality must
    // then fall back to the first, and to nothing once that is closed too.
    QTest::mouseClick(part<QPushButton>(second, "okButton"), Qt::LeftButton);
    QTRY_VERIFY(second.isNull());
    QCOMPARE(QApplication::activeModalWidget(), first.data());
    QTest::mouseClick(part<QPushButton>(first, "okButton"), Qt::LeftButton);
    QTRY_VERIFY(first.isNull());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Supplies a main function with a QApplication, which widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestInstallPopup)
#include "tst_install_popup.moc"
