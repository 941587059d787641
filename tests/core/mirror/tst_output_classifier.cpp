#include "core/mirror/OutputClassifier.h"

#include <QTest>

using namespace lumivo;

Q_DECLARE_METATYPE(lumivo::OutputClass)

class TestOutputClassifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classifies_data();
    void classifies();
    void strips_terminal_sequences_data();
    void strips_terminal_sequences();
};

void TestOutputClassifier::classifies_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<OutputClass>("kind");
    using C = OutputClass;

    QTest::newRow("Installing") << u"INFO: Installing app-debug.apk..."_qs << C::installing;
    QTest::newRow("installing") << u"[server] INFO: installing /data/local/tmp/a.apk"_qs << C::installing;
    QTest::newRow("Success") << u"Success"_qs << C::success;
    QTest::newRow("success") << u"INFO: APK installed with success"_qs << C::success;
    QTest::newRow("Failure") << u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_qs << C::failure;
    QTest::newRow("failure") << u"install failure"_qs << C::failure;
    QTest::newRow("failed") << u"ERROR: install failed"_qs << C::failure;
    QTest::newRow("capital Failed alone is ignored") << u"ERROR: Failed to install app.apk"_qs << C::other;
    QTest::newRow("capital Failed with a lower-case failed") << u"Failed: push failed"_qs << C::failure;

    QTest::newRow("installing beats success") << u"Installing after success"_qs << C::installing;
    QTest::newRow("installing beats failure") << u"installing failed"_qs << C::installing;
    QTest::newRow("success beats failure") << u"failure, then Success"_qs << C::success;

    QTest::newRow("a word inside a word counts") << u"Connection unsuccessful"_qs << C::success;
    QTest::newRow("whatever the line is about") << u"WARN: reinstalling the server"_qs << C::installing;
    QTest::newRow("case matters") << u"INSTALLING SUCCESS FAILURE FAILED"_qs << C::other;
    QTest::newRow("nothing of the sort") << u"INFO: Renderer: opengl"_qs << C::other;
    QTest::newRow("empty") << QString() << C::other;
    QTest::newRow("white space only") << u" \t "_qs << C::other;
    QTest::newRow("white space at the ends") << u"  \tSuccess \t"_qs << C::success;

    QTest::newRow("colour codes around a word") << u"\u001b[32mSuccess\u001b[0m"_qs << C::success;
    QTest::newRow("a colour code inside a word") << u"Inst\u001b[1mall\u001b[0ming"_qs << C::installing;
    QTest::newRow("a word only in a window title") << u"\u001b]0;Installing\u0007 done"_qs << C::other;
    QTest::newRow("a word in a cursor sequence's place") << u"fai\u001b[2Kled"_qs << C::failure;
    QTest::newRow("a word in a title after a second ESC") << u"\u001b\u001b]0;Success\u0007"_qs << C::other;
    QTest::newRow("a word after a title cancelled by CAN") << u"\u001b]0;t\u0018 Success"_qs << C::success;
    QTest::newRow("a word in an 8-bit title") << u"\u009d0;Success\u009c"_qs << C::other;
}

void TestOutputClassifier::classifies() {
    QFETCH(QString, line);
    QFETCH(OutputClass, kind);
    QCOMPARE(classify_line(line), kind);
}

void TestOutputClassifier::strips_terminal_sequences_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << u"INFO: Device: Pixel 7"_qs << u"INFO: Device: Pixel 7"_qs;
    QTest::newRow("CSI colour") << u"\u001b[1;31mERROR\u001b[0m: x"_qs << u"ERROR: x"_qs;
    QTest::newRow("CSI private mode") << u"\u001b[?25lhidden cursor\u001b[?25h"_qs << u"hidden cursor"_qs;
    QTest::newRow("CSI with an intermediate byte") << u"a\u001b[1 qb"_qs << u"ab"_qs;
    QTest::newRow("OSC ended by BEL") << u"\u001b]0;title\u0007text"_qs << u"text"_qs;
    QTest::newRow("OSC ended by ST") << u"\u001b]8;;http://x\u001b\\link\u001b]8;;\u001b\\"_qs << u"link"_qs;
    QTest::newRow("DCS") << u"a\u001bPq#0;2;0;0;0\u001b\\b"_qs << u"ab"_qs;
    QTest::newRow("charset selection") << u"\u001b(Btext"_qs << u"text"_qs;
    QTest::newRow("two-byte escape") << u"\u001b7saved\u001b8"_qs << u"saved"_qs;
    QTest::newRow("8-bit CSI") << u"\u009b31mred"_qs << u"red"_qs;
    QTest::newRow("unfinished CSI at the end") << u"text\u001b[31"_qs << u"text"_qs;
    QTest::newRow("unfinished OSC at the end") << u"text\u001b]0;tit"_qs << u"text"_qs;
    QTest::newRow("lone ESC at the end") << u"text\u001b"_qs << u"text"_qs;

    // As terminals read them.
    QTest::newRow("ESC after ESC starts anew") << u"\u001b\u001b]0;Success\u0007"_qs << QString();
    QTest::newRow("ESC inside a CSI starts anew") << u"a\u001b[1\u001b]0;t\u0007b"_qs << u"ab"_qs;
    QTest::newRow("ESC inside an OSC starts anew") << u"\u001b]0;t\u001b[31mred"_qs << u"red"_qs;
    QTest::newRow("CAN ends an OSC") << u"\u001b]0;t\u0018 Success"_qs << u" Success"_qs;
    QTest::newRow("SUB ends a CSI") << u"\u001b[31\u001aok"_qs << u"ok"_qs;
    QTest::newRow("CAN ends an escape") << u"\u001b\u0018x"_qs << u"x"_qs;
    QTest::newRow("CAN ends a DCS") << u"\u001bPq\u0018x"_qs << u"x"_qs;
    QTest::newRow("a control inside a CSI acts, and the CSI goes on") << u"\u001b[3\t1mx"_qs << u"\tx"_qs;
    QTest::newRow("8-bit OSC ended by BEL") << u"\u009d0;title\u0007text"_qs << u"text"_qs;
    QTest::newRow("8-bit OSC ended by 8-bit ST") << u"\u009d0;Success\u009c"_qs << QString();
    QTest::newRow("8-bit OSC ended by ESC \\") << u"\u009d0;t\u001b\\text"_qs << u"text"_qs;
    QTest::newRow("OSC ended by 8-bit ST") << u"\u001b]0;t\u009ctext"_qs << u"text"_qs;
    QTest::newRow("8-bit DCS") << u"a\u0090q#0;2\u009cb"_qs << u"ab"_qs;
    QTest::newRow("8-bit SOS") << u"a\u0098Success\u0007b"_qs << u"ab"_qs;
    QTest::newRow("8-bit PM") << u"a\u009eSuccess\u009cb"_qs << u"ab"_qs;
    QTest::newRow("8-bit APC") << u"a\u009fSuccess\u001b\\b"_qs << u"ab"_qs;
    QTest::newRow("8-bit CSI inside an OSC starts anew") << u"\u001b]0;t\u009b1mok"_qs << u"ok"_qs;
    QTest::newRow("unfinished 8-bit OSC at the end") << u"text\u009d0;Success"_qs << u"text"_qs;
}

void TestOutputClassifier::strips_terminal_sequences() {
    QFETCH(QString, line);
    QFETCH(QString, text);
    QCOMPARE(strip_terminal_sequences(line), text);
}

QTEST_GUILESS_MAIN(TestOutputClassifier)
#include "tst_output_classifier.moc"
