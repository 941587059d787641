/*
 * Checks, row by row, how one line of terminal output is read. classify_line() must name the kind
 * of line and, for an error, its message; strip_terminal_sequences() must return the text that is
 * left once escape sequences are gone. Both are tested as functions of a single line with no
 * memory of earlier ones, so whatever depends on the order of lines has no place here. The
 * classifier's last rows put escape sequences around real lines, which ties the two together: text
 * hidden in a window title must not count, and text split by a colour code must.
 */
#include "core/mirror/OutputClassifier.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

// Lets addColumn and QFETCH carry the enum through Qt's metatype system. The macro has to stand
// outside any namespace, hence the full name.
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
    QTest::addColumn<QString>("message"); // for an error
    using C = OutputClass;

    // What scrcpy writes about a file dropped on its window: installer.c (1.2), file_handler.c (1.3
    // on) and file_pusher.c (to this day) all write "Installing %s..." and "Failed to install %s";
    // 1.2 wrote "%s installed successfully", the later ones "%s successfully installed".
    QTest::newRow("installing") << u"INFO: Installing app-debug.apk..."_s << C::installing << QString();
    // The name may hold spaces, colons, backslashes and brackets. It is whatever stands between
    // "Installing " and the closing dots, so it must not be split or checked as a path.
    QTest::newRow("installing, a Windows path with spaces")
        << u"INFO: Installing C:\\Users\\Ann Lee\\Downloads\\app (1).apk..."_s << C::installing << QString();
    QTest::newRow("installing, a name in Chinese")
        << u"INFO: Installing C:\\\u817e\u8baf\u89c6\u9891.apk..."_s << C::installing << QString();
    QTest::newRow("installed, 1.3 on")
        << u"INFO: /home/ann/app.apk successfully installed"_s << C::installed << QString();
    QTest::newRow("installed, 1.2") << u"INFO: app.apk installed successfully"_s << C::installed << QString();
    QTest::newRow("install failed") << u"ERROR: Failed to install app.apk"_s << C::install_failed
                                    << QString();
    // NSLog puts date, time and process[pid:thread] in front of the level. This header is the one
    // prefix that may precede a level; compare the "notice" and "[server]" rows below.
    QTest::newRow("an NSLog header, older macOS builds")
        << u"2019-06-30 10:00:00.123 scrcpy[1234:56789] INFO: Installing app.apk..."_s << C::installing
        << QString();
    // The thread number may contain letters, so a pattern of digits alone would miss this line.
    QTest::newRow("an NSLog header, a hexadecimal thread")
        << u"2019-06-30 10:00:00.123 scrcpy[1234:3a0f1] ERROR: Failed to install app.apk"_s
        << C::install_failed << QString();
    // A line cut at the line feed keeps its carriage return on Windows. Left in place, it would
    // stop "successfully installed" from being the end of the line.
    QTest::newRow("a Windows line end")
        << u"INFO: app.apk successfully installed\r"_s << C::installed << QString();

    // adb's own verdict on the terminal it shares with scrcpy.
    QTest::newRow("adb: the device refused")
        << u"Failure [INSTALL_FAILED_INVALID_URI]"_s << C::install_refused << QString();
    QTest::newRow("adb: failed to install")
        << u"adb: failed to install app.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s
        << C::install_refused << QString();
    // If this counted as well, one install would be reported twice.
    QTest::newRow("adb: success, scrcpy says it next") << u"Success"_s << C::other << QString();
    QTest::newRow("adb: push install") << u"Performing Push Install"_s << C::other << QString();
    QTest::newRow("adb: streamed install") << u"Performing Streamed Install"_s << C::other << QString();
    QTest::newRow("adb: the copy") << u"C:\\app.apk: 1 file pushed. 3.7 MB/s (40536023 bytes in 10.447s)"_s
                                   << C::other << QString();
    // How the install's adb command ended belongs to the install: "Failed to install" follows.
    QTest::newRow("adb install's exit code")
        << u"ERROR: \"adb install\" returned with value 1"_s << C::other << QString();
    QTest::newRow("adb install ended abnormally")
        << u"ERROR: \"adb install\" exited unexpectedly"_s << C::other << QString();
    QTest::newRow("adb install could not run")
        << u"ERROR: Could not execute \"adb install\""_s << C::other << QString();

    // The mirror's own errors.
    QTest::newRow("server connection failed")
        << u"ERROR: Server connection failed"_s << C::error << u"Server connection failed"_s;
    QTest::newRow("could not") << u"ERROR: Could not find any ADB device"_s << C::error
                               << u"Could not find any ADB device"_s;
    // CRITICAL is treated just like ERROR.
    QTest::newRow("critical") << u"CRITICAL: Could not start file_handler thread"_s << C::error
                              << u"Could not start file_handler thread"_s;
    // Starts like a failed install but concerns a copied file, so it stays an error with its full
    // text.
    QTest::newRow("an error about a push") << u"ERROR: Failed to push notes.txt to /sdcard/Download/"_s
                                           << C::error << u"Failed to push notes.txt to /sdcard/Download/"_s;
    // An install failure needs a file name after the words. With none, the line falls back to an
    // ordinary error and keeps its message.
    QTest::newRow("an error that names an install")
        << u"ERROR: Failed to install"_s << C::error << u"Failed to install"_s;
    // The reset code stands between the level and the colon, so sequences have to be removed
    // before the level is looked for.
    QTest::newRow("an error in colour")
        << u"\u001b[1;31mERROR\u001b[0m: Device disconnected"_s << C::error << u"Device disconnected"_s;
    QTest::newRow("an error through NSLog")
        << u"2019-06-30 10:00:00.123 scrcpy[1234:56789] ERROR: Server connection failed"_s << C::error
        << u"Server connection failed"_s;

    // Lines that only contain the words.
    QTest::newRow("a device named Success")
        << u"INFO: Device: [Success] Success installed successfully (Android 14)"_s << C::other << QString();
    QTest::newRow("a device name with failed")
        << u"[server] INFO: Device: [Acme] install failed (Android 13)"_s << C::other << QString();
    // The server on the device logs through the same terminal. Its prefix keeps its lines out,
    // whatever level or words come after it.
    QTest::newRow("the server's errors are not scrcpy's")
        << u"[server] ERROR: Exception on thread Thread[main,5,main]"_s << C::other << QString();
    QTest::newRow("the server's install words")
        << u"[server] INFO: Installing app.apk..."_s << C::other << QString();
    QTest::newRow("a request, not the install yet")
        << u"INFO: Request to install app.apk"_s << C::other << QString();
    QTest::newRow("a push") << u"INFO: Pushing notes.txt..."_s << C::other << QString();
    QTest::newRow("a push that succeeded")
        << u"INFO: notes.txt successfully pushed to /sdcard/Download/"_s << C::other << QString();
    // Install words count only under the right level: INFO for start and success, ERROR for
    // failure. Levels are matched with their case, as the next row shows.
    QTest::newRow("a warning") << u"WARN: Installing app.apk..."_s << C::other << QString();
    QTest::newRow("a lower-case level") << u"info: Installing app.apk..."_s << C::other << QString();
    // Nothing stands between "Installing " and the dots, so there is no file and no install. The
    // next row is the same case for the success words, with two spaces where the name would be.
    QTest::newRow("no file name") << u"INFO: Installing ..."_s << C::other << QString();
    QTest::newRow("no file name either") << u"INFO:  successfully installed"_s << C::other << QString();
    QTest::newRow("a level not at the start")
        << u"notice ERROR: Server connection failed"_s << C::other << QString();
    // An error without text would give an empty message, so it is not reported as one.
    QTest::newRow("a level and nothing") << u"ERROR: "_s << C::other << QString();
    QTest::newRow("nothing of the sort") << u"INFO: Renderer: opengl"_s << C::other << QString();
    QTest::newRow("empty") << QString() << C::other << QString();
    QTest::newRow("white space only") << u" \t "_s << C::other << QString();

    // Escape sequences around real lines, as a terminal would read them.
    QTest::newRow("white space at the ends")
        << u"  \tINFO: app.apk successfully installed \t"_s << C::installed << QString();
    QTest::newRow("colour codes around the line")
        << u"\u001b[32mINFO: app.apk successfully installed\u001b[0m"_s << C::installed << QString();
    // With the codes removed, "Inst", "all" and "ing" join into one word and the line matches.
    QTest::newRow("a colour code inside a word")
        << u"INFO: Inst\u001b[1mall\u001b[0ming a.apk..."_s << C::installing << QString();
    // A terminal shows this text in its title bar and not as output. The whole line is one
    // sequence, so nothing is left to classify.
    QTest::newRow("a line only in a window title")
        << u"\u001b]0;INFO: Installing a.apk...\u0007"_s << C::other << QString();
    QTest::newRow("a title in front of a line")
        << u"\u001b]0;scrcpy\u0007ERROR: Failed to install a.apk"_s << C::install_failed << QString();
    // The second ESC drops the first and opens the title itself. Treating the two as a finished
    // pair would let the title's text through as an error.
    QTest::newRow("a line in a title after a second ESC")
        << u"\u001b\u001b]0;ERROR: Server connection failed\u0007"_s << C::other << QString();
    // CAN breaks off the title, so what follows it is ordinary text and has to be read.
    QTest::newRow("a line after a title cancelled by CAN")
        << u"\u001b]0;t\u0018INFO: Installing a.apk..."_s << C::installing << QString();
    // U+009D opens a title and U+009C closes it, as single characters in place of ESC ] and ESC \.
    QTest::newRow("a line in an 8-bit title")
        << u"\u009d0;INFO: a.apk successfully installed\u009c"_s << C::other << QString();
}

void TestOutputClassifier::classifies() {
    QFETCH(QString, line);
    QFETCH(OutputClass, kind);
    QFETCH(QString, message);
    const ClassifiedLine classified = classify_line(line);
    // The kind is compared first: with a wrong kind, a message mismatch would say little.
    QCOMPARE(classified.kind, kind);
    QCOMPARE(classified.message, message);
}

void TestOutputClassifier::strips_terminal_sequences_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    // Text without sequences must come back unchanged.
    QTest::newRow("plain") << u"INFO: Device: Pixel 7"_qs << u"INFO: Device: Pixel 7"_qs;
    QTest::newRow("CSI colour") << u"\u001b[1;31mERROR\u001b[0m: x"_qs << u"ERROR: x"_qs;
    QTest::newRow("CSI private mode") << u"\u001b[?25lhidden cursor\u001b[?25h"_qs << u"hidden cursor"_qs;
    // In "[1 q" the space is an intermediate byte and q is the final one, so the sequence ends
    // there and b is text again. Stopping at the space would leave "qb".
    QTest::newRow("CSI with an intermediate byte") << u"a\u001b[1 qb"_qs << u"ab"_qs;
    QTest::newRow("OSC ended by BEL") << u"\u001b]0;title\u0007text"_qs << u"text"_qs;
    // A link is two sequences with the visible words between them. Each ends in ESC \, and only
    // "link" remains.
    QTest::newRow("OSC ended by ST") << u"\u001b]8;;http://x\u001b\\link\u001b]8;;\u001b\\"_qs << u"link"_qs;
    QTest::newRow("DCS") << u"a\u001bPq#0;2;0;0;0\u001b\\b"_qs << u"ab"_qs;
    // The sequence has three characters: ESC, the bracket and the B that names the character set.
    // Removing only two would leave "Btext".
    QTest::newRow("charset selection") << u"\u001b(Btext"_qs << u"text"_qs;
    QTest::newRow("two-byte escape") << u"\u001b7saved\u001b8"_qs << u"saved"_qs;
    QTest::newRow("8-bit CSI") << u"\u009b31mred"_qs << u"red"_qs;
    // A sequence cut off by the end of the line is dropped, and the text before it stays. The next
    // two rows say the same for a title and for a bare ESC.
    QTest::newRow("unfinished CSI at the end") << u"text\u001b[31"_qs << u"text"_qs;
    QTest::newRow("unfinished OSC at the end") << u"text\u001b]0;tit"_qs << u"text"_qs;
    QTest::newRow("lone ESC at the end") << u"text\u001b"_qs << u"text"_qs;

    // As terminals read them.
    QTest::newRow("ESC after ESC starts anew") << u"\u001b\u001b]0;Success\u0007"_qs << QString();
    // The unfinished "[1" is thrown away when the new ESC comes. The title then runs to BEL, which
    // leaves a and b.
    QTest::newRow("ESC inside a CSI starts anew") << u"a\u001b[1\u001b]0;t\u0007b"_qs << u"ab"_qs;
    // The title is never closed; the ESC of the colour code ends it. Its text "t" is lost and
    // "red" is kept.
    QTest::newRow("ESC inside an OSC starts anew") << u"\u001b]0;t\u001b[31mred"_qs << u"red"_qs;
    // The space after CAN stays: this function removes sequences but does not trim.
    QTest::newRow("CAN ends an OSC") << u"\u001b]0;t\u0018 Success"_qs << u" Success"_qs;
    QTest::newRow("SUB ends a CSI") << u"\u001b[31\u001aok"_qs << u"ok"_qs;
    QTest::newRow("CAN ends an escape") << u"\u001b\u0018x"_qs << u"x"_qs;
    QTest::newRow("CAN ends a DCS") << u"\u001bPq\u0018x"_qs << u"x"_qs;
    // The tab goes straight to the output while the sequence carries on around it: "3", then "1m"
    // completes it, and x is text.
    QTest::newRow("a control inside a CSI acts, and the CSI goes on") << u"\u001b[3\t1mx"_qs << u"\tx"_qs;
    QTest::newRow("8-bit OSC ended by BEL") << u"\u009d0;title\u0007text"_qs << u"text"_qs;
    QTest::newRow("8-bit OSC ended by 8-bit ST") << u"\u009d0;Success\u009c"_qs << QString();
    QTest::newRow("8-bit OSC ended by ESC \\") << u"\u009d0;t\u001b\\text"_qs << u"text"_qs;
    QTest::newRow("OSC ended by 8-bit ST") << u"\u001b]0;t\u009ctext"_qs << u"text"_qs;
    QTest::newRow("8-bit DCS") << u"a\u0090q#0;2\u009cb"_qs << u"ab"_qs;
    // BEL ends this kind of string too, not just a title; the "b" after it must survive.
    QTest::newRow("8-bit SOS") << u"a\u0098Success\u0007b"_qs << u"ab"_qs;
    QTest::newRow("8-bit PM") << u"a\u009eSuccess\u009cb"_qs << u"ab"_qs;
    QTest::newRow("8-bit APC") << u"a\u009fSuccess\u001b\\b"_qs << u"ab"_qs;
    // The single-character CSI acts like ESC [ here: it breaks off the title, takes "1m" as its
    // own, and leaves "ok".
    QTest::newRow("8-bit CSI inside an OSC starts anew") << u"\u001b]0;t\u009b1mok"_qs << u"ok"_qs;
    QTest::newRow("unfinished 8-bit OSC at the end") << u"text\u009d0;Success"_qs << u"text"_qs;
}

void TestOutputClassifier::strips_terminal_sequences() {
    QFETCH(QString, line);
    QFETCH(QString, text);
    // The result is compared in full, so a leftover control character fails a row even where it
    // would not be visible.
    QCOMPARE(strip_terminal_sequences(line), text);
}

QTEST_GUILESS_MAIN(TestOutputClassifier)
#include "tst_output_classifier.moc"
