/*
 * Drives a StatusMessages object through scripted steps and checks the text it holds after each
 * one, then checks the colour it announces. A table row pairs a list of steps with a list of
 * expected texts. The test turns each step into a call, reads text() back at once and compares the
 * two lists at the end. A listener on changed() records the emitted texts alongside, so a signal
 * repeated for an unchanged text fails even where text() itself is right. There is no widget here,
 * so the program runs without a GUI application.
 */
#include "gui/app/StatusMessages.h"
#include "gui/theme/Palette.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

// The status bar's arbitration, as steps and what the bar shows after each: "show KEY TEXT" (a
// message), "line KEY TEXT" (work under way), "remove KEY", "unline KEY".
class TestStatusMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_bar_shows_the_newest_message_then_what_still_runs_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown"); // after each step
        // R covers the line while it moves to 50%. Removing R must bring up the line's current
        // text, not the 10% it had when it was covered.
        QTest::newRow("a result holds the bar while a line moves on, which then returns")
            << QStringList{u"line A Installing a 10%"_s, u"show R Success!"_s, u"line A Installing a 50%"_s,
                           u"remove R"_s, u"unline A"_s}
            << QStringList{u"Installing a 10%"_s, u"Success!"_s, u"Success!"_s, u"Installing a 50%"_s, u""_s};
        QTest::newRow("the newest message wins, and an older one standing returns")
            << QStringList{u"show R1 Failed!"_s, u"show R2 Success!"_s, u"remove R2"_s, u"remove R1"_s}
            << QStringList{u"Failed!"_s, u"Success!"_s, u"Failed!"_s, u""_s};
        // Updating A to a2 does not lift it above B, which began later: a line keeps its place
        // when its text changes, whereas a message given again moves to the front.
        QTest::newRow("the newest line first; an older one returns when it ends")
            << QStringList{u"line A a"_s, u"line B b"_s, u"line A a2"_s, u"unline B"_s}
            << QStringList{u"a"_s, u"b"_s, u"b"_s, u"a2"_s};
        QTest::newRow("a message given again under its key is the newest")
            << QStringList{u"show M Installing..."_s, u"show R Failed!"_s, u"show M Success!"_s,
                           u"remove M"_s}
            << QStringList{u"Installing..."_s, u"Failed!"_s, u"Success!"_s, u"Failed!"_s};
        QTest::newRow("removing what is not there changes nothing")
            << QStringList{u"line A a"_s, u"remove R"_s, u"unline B"_s}
            << QStringList{u"a"_s, u"a"_s, u"a"_s};
    }
    void the_bar_shows_the_newest_message_then_what_still_runs() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        StatusMessages messages;
        QStringList emitted;
        connect(&messages, &StatusMessages::changed, this,
                [&](const QString& text, QStringView) { emitted.append(text); });
        QStringList after;
        for (const QString& step : std::as_const(steps)) {
            const QString verb = step.section(u' ', 0, 0);
            const QString key = step.section(u' ', 1, 1);
            // With no end given, section() returns the rest with its spaces: "line A Installing a
            // 10%" yields "Installing a 10%".
            const QString text = step.section(u' ', 2);
            if (verb == u"show")
                messages.show(key, text, YELLOW);
            else if (verb == u"line")
                messages.set_line(key, text, YELLOW);
            else if (verb == u"remove")
                messages.remove(key);
            else
                messages.remove_line(key);
            after.append(messages.text());
        }
        // Comparing whole lists also compares their lengths, so a row needs one expected text for
        // each step.
        QCOMPARE(after, shown);
        // Said once per change, never again for the same text.
        for (qsizetype i = 1; i < emitted.size(); ++i)
            QVERIFY(emitted.at(i) != emitted.at(i - 1));
    }

    void an_empty_bar_is_muted() {
        StatusMessages messages;
        QString colour;
        connect(&messages, &StatusMessages::changed, this,
                [&](const QString&, QStringView c) { colour = c.toString(); });
        messages.show(u"R"_s, u"Failed!"_s, RED);
        QCOMPARE(colour, RED.toString());
        // Removing the last message must emit once more, or the colour kept here would still be
        // RED.
        messages.remove(u"R"_s);
        QCOMPARE(colour, TEXT_MUTED.toString());
    }
};

QTEST_GUILESS_MAIN(TestStatusMessages)
#include "tst_status_messages.moc"
