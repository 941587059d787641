#include "gui/wifi/QrCodeView.h"

#include <QAccessible>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// What grab() gives on a screen of this pixel ratio: grab() itself renders into such a pixmap.
QImage grab_at(QWidget* widget, qreal ratio) {
    QPixmap pixmap(widget->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1); // compared pixel for pixel
    return image;
}

bool is_black(QRgb pixel) {
    return (pixel & 0xffffff) == 0x000000;
}
bool is_white(QRgb pixel) {
    return (pixel & 0xffffff) == 0xffffff;
}

// The smallest rectangle holding every white pixel.
QRect white_bounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (is_white(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A parent in dark colours, as the dark theme paints the dialog: the code stays black on white.
std::unique_ptr<QWidget> dark_window() {
    auto window = std::make_unique<QWidget>();
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    window->setPalette(dark);
    window->setAutoFillBackground(true);
    return window;
}

// The UTF-8 bytes of the longest text of one kind that fits in a QR code at level M (version 40):
// 5596 digits, 3391 characters of the alphanumeric set, or 2331 bytes.
const QString level_m_digits = QString(5596, u'7');
const QString level_m_alphanumerics = QString(3391, u'Z');
const QString level_m_bytes = QString(2331, u'z');

const QString wifi_text = u"WIFI:T:ADB;S:lumivo-AbC123;P:xyz987;;"_s;

} // namespace

class TestQrCodeView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_back_as_the_exact_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("ratio");
        const QString long_text =
            u"WIFI:T:ADB;S:lumivo-"_s + QString(u"aB3xY9-"_s).repeated(60) + u";P:q7Rt2;;"_s;
        const struct {
            const char* name;
            QString text;
            int side;
        } texts[] = {
            {"pairing offer", wifi_text, 200},
            {"digits", u"0123456789012345"_s, 200},
            {"upper case and symbols", u"HELLO WORLD $%*+-./:"_s, 200},
            {"lower case and punctuation", u"wifi:t:adb;s:name\\;with\\:escapes;;"_s, 200},
            {"non-ASCII", u"Grüße aus Köln, ¿qué tal? Ünïcödé"_s, 200},
            {"long", long_text, 200},
            {"longest at level M", level_m_bytes, 600},
        };
        for (const qreal ratio : {1.0, 2.0})
            for (const auto& row : texts)
                QTest::addRow("%s at ratio %g", row.name, ratio) << row.text << row.side << ratio;
    }
    void reads_back_as_the_exact_text() {
        QFETCH(QString, text);
        QFETCH(int, side);
        QFETCH(qreal, ratio);
        const QString zbarimg = QStandardPaths::findExecutable(u"zbarimg"_s);
        if (zbarimg.isEmpty()) {
#if defined(Q_OS_LINUX)
            QFAIL("zbarimg is missing: scripts/install-deps installs Debian's zbar-tools");
#else
            QSKIP(
                "no zbarimg here (Debian's zbar-tools) to read the code back; its pixels are still checked");
#endif
        }
        QrCodeView view;
        view.resize(side, side);
        view.set_text(text);
        QVERIFY(view.has_code());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"code.png"_s);
        QVERIFY(grab_at(&view, ratio).save(file));
        QProcess reader;
        // Raw bytes, no guessing of the character set: the comparison is of the exact UTF-8.
        reader.start(zbarimg, {u"--quiet"_s, u"--raw"_s, u"-Sdisable"_s, u"-Sqrcode.enable"_s,
                               u"-Sqrcode.binary"_s, file});
        QVERIFY2(reader.waitForFinished(30000), "zbarimg did not finish in 30 s");
        QCOMPARE(reader.exitCode(), 0);
        QByteArray read = reader.readAllStandardOutput();
        QVERIFY(read.endsWith('\n'));
        read.chop(1);
        QCOMPARE(read, text.toUtf8());
    }

    void draws_whole_pixel_modules_with_a_quiet_zone_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
            QTest::addRow("ratio %g", ratio) << ratio << QPoint(0, 0) << QSize(200, 200);
            // Under a fractional ratio, an odd logical position lies between device pixels.
            QTest::addRow("ratio %g, odd place and shape", ratio) << ratio << QPoint(3, 7) << QSize(211, 187);
        }
    }
    void draws_whole_pixel_modules_with_a_quiet_zone() {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        const auto window = dark_window();
        window->resize(position.x() + size.width() + 5, position.y() + size.height() + 5);
        auto* view = new QrCodeView(window.get());
        view->setGeometry(QRect(position, size));
        view->set_text(wifi_text);
        QVERIFY(view->has_code());
        const int n = view->modules();
        const QImage image = grab_at(window.get(), ratio);

        // One white square, only black and white inside it, and it fills the view's shorter side.
        const QRect square = white_bounds(image);
        QCOMPARE(square.width(), square.height());
        QVERIFY2(square.width() >= int(std::min(size.width(), size.height()) * ratio) - 2,
                 qPrintable(u"square of %1 pixels"_s.arg(square.width())));
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                QVERIFY2(is_black(image.pixel(x, y)) || is_white(image.pixel(x, y)),
                         qPrintable(u"grey pixel at %1,%2"_s.arg(x).arg(y)));

        // The top-left finder pattern starts the code: its top edge is a run of 7 dark modules.
        QPoint origin(-1, -1);
        for (int y = square.top(); y <= square.bottom() && origin.x() < 0; ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                if (is_black(image.pixel(x, y))) {
                    origin = QPoint(x, y);
                    break;
                }
        int run = 0;
        while (is_black(image.pixel(origin.x() + run, origin.y())))
            ++run;
        QCOMPARE(run % 7, 0);
        const int module = run / 7;
        QVERIFY(module >= 1);
        QVERIFY(origin.x() - square.left() >= 4 * module);
        QVERIFY(origin.y() - square.top() >= 4 * module);
        QVERIFY(square.right() + 1 - (origin.x() + n * module) >= 4 * module);
        QVERIFY(square.bottom() + 1 - (origin.y() + n * module) >= 4 * module);

        // Every module is one colour throughout, and the code is not all one colour.
        int dark_modules = 0;
        for (int my = 0; my < n; ++my)
            for (int mx = 0; mx < n; ++mx) {
                const QRgb first = image.pixel(origin.x() + mx * module, origin.y() + my * module);
                dark_modules += is_black(first);
                for (int y = 0; y < module; ++y)
                    for (int x = 0; x < module; ++x)
                        QVERIFY2(image.pixel(origin.x() + mx * module + x, origin.y() + my * module + y) ==
                                     first,
                                 qPrintable(u"module %1,%2 is not whole"_s.arg(mx).arg(my)));
            }
        QVERIFY(dark_modules > n * n / 4 && dark_modules < n * n * 3 / 4);
    }

    void holds_what_level_m_holds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules"); // 0: no code
        QTest::newRow("longest digits") << level_m_digits << 177;
        QTest::newRow("one digit more") << level_m_digits + u'7' << 0;
        QTest::newRow("longest alphanumerics") << level_m_alphanumerics << 177;
        QTest::newRow("one alphanumeric more") << level_m_alphanumerics + u'Z' << 0;
        QTest::newRow("longest bytes") << level_m_bytes << 177;
        QTest::newRow("one byte more") << level_m_bytes + u'z' << 0;
        // Counted in UTF-8: 1165 two-byte characters and one byte are 2331 bytes.
        QTest::newRow("two-byte characters that fit") << QString(1165, u'é') + u'z' << 177;
        QTest::newRow("two-byte characters one byte over") << QString(1166, u'é') << 0;
        QTest::newRow("a NUL, carried as a byte") << u"a\0b"_s << 21;
        QTest::newRow("empty") << QString() << 0;
    }
    void holds_what_level_m_holds() {
        QFETCH(QString, text);
        QFETCH(int, modules);
        QrCodeView view;
        view.set_text(text);
        QCOMPARE(view.has_code(), modules > 0);
        QCOMPARE(view.modules(), modules);
    }

    void a_text_it_cannot_hold_clears_the_code() {
        const auto window = dark_window();
        window->resize(220, 220);
        auto* view = new QrCodeView(window.get());
        view->setGeometry(10, 10, 200, 200);
        view->set_text(wifi_text);
        QVERIFY(!white_bounds(grab_at(window.get(), 1)).isEmpty());
        view->set_text(level_m_bytes + u'z');
        QVERIFY(!view->has_code());
        QVERIFY(white_bounds(grab_at(window.get(), 1)).isEmpty());
        QVERIFY(view->render_image(200).isNull());
    }

    void the_image_for_elsewhere_matches_the_widget() {
        QrCodeView view;
        view.resize(200, 200);
        view.set_text(wifi_text);
        QCOMPARE(view.render_image(200), grab_at(&view, 1));
        QCOMPARE(view.render_image(400), grab_at(&view, 2));
    }

    void assistive_tools_get_its_name_but_never_its_text() {
        QrCodeView view;
        view.set_text(wifi_text);
        view.show();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), u"QR code"_s);
        for (const auto kind :
             {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
            QVERIFY(!accessible->text(kind).contains(u"xyz987"_s));
    }
};

QTEST_MAIN(TestQrCodeView)
#include "tst_qr_code_view.moc"
