#include "InstallFixture.h"
#include "core/files/DeviceFiles.h"
#include "core/files/ScreenCapture.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace lumivo;
using namespace lumivo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestScreenCapture : public QObject, InstallFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> pictures_;

    ScreenshotResult capture(const QByteArray& serial, std::chrono::milliseconds stalled = 5s) {
        ScreenCapture::Setup setup;
        setup.port = server().port();
        setup.serial = serial;
        setup.path = pictures_->filePath(u"Lumivo/shot.png"_s);
        setup.timing.stalled = stalled;
        ScreenCapture capture(setup, nullptr);
        QSignalSpy spy(&capture, &ScreenCapture::finished);
        capture.start();
        if (!spy.wait(20000) || spy.size() != 1)
            return {};
        return spy.first().at(0).value<ScreenshotResult>();
    }
    // Every file left in the pictures folder, temporary ones included.
    QStringList left_behind() const {
        QStringList files;
        QDirIterator it(pictures_->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QFileInfo(it.next()).fileName());
        return files;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(set_up(ONE_PHONE));
        pictures_ = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        pictures_.reset();
        tear_down();
    }

    void the_picture_is_saved_as_it_came() {
        const ScreenshotResult result = capture("S");
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.path, pictures_->filePath(u"Lumivo/shot.png"_s));
        QFile file(result.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FakeAdbServer::known_png());
        QCOMPARE(left_behind(), QStringList{u"shot.png"_s});
        QCOMPARE(result.picture.size(), QSize(2, 2)); // decoded once, for the clipboard
        QCOMPARE(result.picture.pixelColor(0, 0), QColor(255, 0, 0));
    }

    void a_picture_never_replaces_a_file() {
        QVERIFY(QDir().mkpath(pictures_->filePath(u"Lumivo"_s)));
        QFile old(pictures_->filePath(u"Lumivo/shot.png"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older picture");
        old.close();
        const ScreenshotResult result = capture("S");
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.path, pictures_->filePath(u"Lumivo/shot (2).png"_s));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older picture"));
    }

    // Two phones whose names clean to one text, in one second: both names are free when the captures
    // start, and both pictures are kept.
    void two_captures_of_one_name_keep_both() {
        ScreenCapture::Setup setup;
        setup.port = server().port();
        setup.serial = "S";
        setup.path = pictures_->filePath(u"shot.png"_s);
        ScreenCapture first(setup, nullptr), second(setup, nullptr);
        QSignalSpy first_done(&first, &ScreenCapture::finished),
            second_done(&second, &ScreenCapture::finished);
        first.start();
        second.start();
        QTRY_VERIFY_WITH_TIMEOUT(first_done.size() == 1 && second_done.size() == 1, 20000);
        QStringList saved = left_behind();
        saved.sort();
        QCOMPARE(saved, (QStringList{u"shot (2).png"_s, u"shot.png"_s}));
    }

    void what_does_not_decode_is_not_saved_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("explanation");
        const QByteArray png = FakeAdbServer::known_png();
        QTest::newRow("garbage between a PNG's header and its end")
            << png.left(33) + QByteArray(300, '\x5a') + png.right(12)
            << u"The device sent a damaged picture; nothing was saved."_s;
        QByteArray huge = png;
        huge.replace(16, 4, QByteArray("\0\0\x4e\x21", 4)); // 20001 pixels wide
        QTest::newRow("a header far larger than a screen")
            << huge << u"The device sent far more than a screenshot; nothing was saved."_s;
    }
    void what_does_not_decode_is_not_saved() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, explanation);
        server().put(u"screencap_S"_s, bytes);
        const ScreenshotResult result = capture("S");
        QVERIFY(!result.success);
        QCOMPARE(result.explanation, explanation);
        QVERIFY(result.picture.isNull());
        QCOMPARE(left_behind(), QStringList());
    }

    void a_picture_too_large_to_copy_is_saved_uncopied() {
        QImage large(4097, 4097, QImage::Format_Mono);
        large.fill(0);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(large.save(&buffer, "PNG"));
        server().put(u"screencap_S"_s, png);
        const ScreenshotResult result = capture("S");
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(result.too_large_to_copy);
        QVERIFY(result.picture.isNull());
        QCOMPARE(left_behind(), QStringList{u"shot.png"_s});
    }

    // A device that sends a byte now and then never stalls: the whole picture has a deadline, and
    // the device can be asked again once it has passed.
    void a_picture_that_never_ends_gives_up_and_may_be_asked_again() {
        server().put(u"screencap_S"_s, FakeAdbServer::known_png().left(30));
        server().put(u"screencap_S.hang"_s, {});
        DeviceFiles files(server().port());
        files.set_capture_timing({5s, 300ms});
        QSignalSpy done(&files, &DeviceFiles::capture_finished);
        const QString path = pictures_->filePath(u"shot.png"_s);
        QVERIFY(files.capture(u"S"_s, path));
        QVERIFY(!files.capture(u"S"_s, path)); // already on its way
        QVERIFY(done.wait(10000));
        const auto failed = done.first().at(1).value<ScreenshotResult>();
        QVERIFY(!failed.success);
        QCOMPARE(failed.message, u"no whole picture within 0.3 s"_s);
        QCOMPARE(failed.explanation, u"The device took too long to send its screen; try again."_s);
        QCOMPARE(left_behind(), QStringList());
        server().remove(u"screencap_S.hang"_s);
        server().remove(u"screencap_S"_s);
        QVERIFY(files.capture(u"S"_s, path));
        QVERIFY(done.wait(10000));
        QVERIFY(done.last().at(1).value<ScreenshotResult>().success);
    }

    void what_is_no_picture_leaves_no_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("a refusal in words")
            << u"screencap_S"_s << QByteArray("Capturing failed.\n") << u"Capturing failed."_s;
        QTest::newRow("binary garbage")
            << u"screencap_S"_s << QByteArray("\x01\x02\xfe\xff\x00\x00garbage", 13)
            << u"not a PNG picture"_s;
        QTest::newRow("nothing at all") << u"screencap_S"_s << QByteArray() << u"no picture"_s;
        QTest::newRow("a picture cut short")
            << u"screencap_S"_s << FakeAdbServer::known_png().chopped(5) << u"the picture was cut short"_s;
        QTest::newRow("no device") << u"devices_-l"_s << QByteArray() << u"device 'S' not found"_s;
    }
    void what_is_no_picture_leaves_no_file() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        server().put(name, content);
        const ScreenshotResult result = capture("S");
        QVERIFY(!result.success);
        QCOMPARE(result.message, message);
        QVERIFY(!result.explanation.isEmpty());
        QCOMPARE(left_behind(), QStringList());
    }

    void a_silent_device_times_out_without_a_file() {
        server().put(u"screencap_S.hang"_s, {});
        const ScreenshotResult result = capture("S", 300ms);
        QVERIFY(!result.success);
        QCOMPARE(result.message, u"no picture came"_s);
        QCOMPARE(left_behind(), QStringList());
    }

    void a_picture_half_written_when_it_goes_leaves_no_file() {
        // The first bytes are a PNG's, so the file is being written when the capture is deleted.
        server().put(u"screencap_S"_s, FakeAdbServer::known_png().left(30));
        server().put(u"screencap_S.hang"_s, {});
        ScreenCapture::Setup setup;
        setup.port = server().port();
        setup.serial = "S";
        setup.path = pictures_->filePath(u"shot.png"_s);
        auto capture = std::make_unique<ScreenCapture>(setup, nullptr);
        capture->start();
        QTRY_VERIFY_WITH_TIMEOUT(server().device_requests("S").contains("exec:screencap -p"), 5000);
        capture.reset();
        QCOMPARE(left_behind(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestScreenCapture)
#include "tst_screen_capture.moc"
