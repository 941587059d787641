#include "InstallFixture.h"
#include "core/files/ScreenCapture.h"

#include <QDir>
#include <QDirIterator>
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
        setup.stalled = stalled;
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
        server().put(u"screencap_S"_s, FakeAdbServer::known_png().left(20));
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
