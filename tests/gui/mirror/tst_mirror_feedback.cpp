/*
 * Checks what MirrorFeedback announces for mirror events, starts and refused clicks. Its three
 * signals are funnelled into one list, so a single comparison covers kind, text, colour and order.
 * A second list holds the arrival time of each entry at the same index, which lets the delayed
 * clearing of the status bar be measured. A test feeds in events and compares the list straight
 * away, and turns the event loop only where a timer or a deferred deletion has to run.
 */
#include "gui/mirror/MirrorFeedback.h"

#include "gui/mirror/InstallPopup.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>

// The test tables carry these types through QVariant, which needs them known as metatypes. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumivo::MirrorEvent)
Q_DECLARE_METATYPE(lumivo::LumivoController::MirrorRefusal)

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// One received signal. A popup entry holds "true" or "false" as its text and no colour, because
// install_finished carries only a bool.
struct Shown {
    QString kind; // "status", "popup" or "toast"
    QString text;
    QString color;
    // Needed by QCOMPARE on the lists and by the count in clearings().
    bool operator==(const Shown&) const = default;
};

// QCOMPARE finds this through the argument's namespace and prints the result when lists differ. Qt
// Test frees the string with delete[], hence qstrdup. Passing three arguments to one arg call
// fills the places in a single pass, so a "%1" inside the text stays as it is.
char* toString(const Shown& shown) {
    return qstrdup(qPrintable(u"%1(\"%2\", %3)"_s.arg(shown.kind, shown.text, shown.color)));
}

// The serial and name are the same in each report, so several reports in one test speak of one
// device. "Pixel 7" is the name the expected toasts repeat.
MirrorReport report(MirrorEvent event, const QString& message = QString()) {
    return {event, u"SER1"_s, u"Pixel 7"_s, message};
}

// Whether any pixel of the widget, as drawn, has exactly this colour.
bool shows_color(QWidget* widget, QStringView color) {
    const QImage image = widget->grab().toImage();
    // The mask drops alpha on both sides, so only red, green and blue are compared.
    const QRgb wanted = qcolor(color).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == wanted)
                return true;
    return false;
}

} // namespace

class TestMirrorFeedback : public QObject {
    Q_OBJECT

    std::unique_ptr<MirrorFeedback> feedback_;
    // Grows in step with at_ms_: entry i here arrived at at_ms_[i] milliseconds after init().
    QList<Shown> shown_;
    QList<qint64> at_ms_;
    QElapsedTimer clock_;

    // The colour arrives as a view, so it is copied into a string that can outlive the signal.
    // Both lists must be appended to here, or the indexes used for timing drift apart.
    void record(const QString& kind, const QString& text, QStringView color) {
        shown_.append({kind, text, color.toString()});
        at_ms_.append(clock_.elapsed());
    }
    // Counts entries equal in all three fields to an emptied bar in the muted colour. A result's
    // own status line has text and is therefore not counted.
    int clearings() const { return shown_.count(Shown{u"status"_s, QString(), TEXT_MUTED.toString()}); }

private Q_SLOTS:
    void init() {
        // Runs before each data row as well, so an error remembered from one row cannot silence
        // the toast of the next.
        feedback_ = std::make_unique<MirrorFeedback>();
        shown_.clear();
        at_ms_.clear();
        clock_.start();
        // Sender and receiver live in the same thread, so these lambdas run during the emission
        // and the entries are in the list as soon as the signal has been sent.
        connect(feedback_.get(), &MirrorFeedback::status_changed, this,
                [this](const QString& text, QStringView color) { record(u"status"_s, text, color); });
        connect(feedback_.get(), &MirrorFeedback::install_finished, this,
                [this](bool success) { record(u"popup"_s, success ? u"true"_s : u"false"_s, {}); });
        connect(feedback_.get(), &MirrorFeedback::toast_requested, this,
                [this](const QString& text, QStringView color) { record(u"toast"_s, text, color); });
    }
    // Destroying the sender also drops its connections, so nothing late can reach record() during
    // the next test.
    void cleanup() { feedback_.reset(); }

    void installing_shows_until_something_else_does() {
        feedback_->show(report(MirrorEvent::installing));
        // Compared right after the call: one yellow status line, and neither a popup nor a toast.
        QCOMPARE(shown_, (QList<Shown>{{u"status"_s, u"Installing..."_s, YELLOW.toString()}}));
    }

    void a_result_shows_opens_the_popup_and_clears_later_data() {
        QTest::addColumn<MirrorEvent>("event");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        // The bool of install_finished in the text form that record() writes. The test also turns
        // it back into a bool to open the matching popup.
        QTest::addColumn<QString>("popup");
        QTest::newRow("installed") << MirrorEvent::installed << u"Success!"_s << ACCENT.toString()
                                   << u"true"_s;
        QTest::newRow("install failed")
            << MirrorEvent::install_failed << u"Failed!"_s << RED.toString() << u"false"_s;
    }
    void a_result_shows_opens_the_popup_and_clears_later() {
        QFETCH(MirrorEvent, event);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(QString, popup);
        feedback_->show(report(event));
        // The status bar changes before the popup opens.
        QCOMPARE(shown_, (QList<Shown>{{u"status"_s, text, color}, {u"popup"_s, popup, {}}}));
        // The popup the window opens for it says what the bar says, in the same colour.
        QWidget owner;
        // Held by QPointer because the popup deletes itself after closing, and the test watches
        // for the pointer to become null.
        QPointer<InstallPopup> shown_popup = InstallPopup::open(&owner, popup == u"true");
        auto* message = shown_popup->findChild<QLabel*>(u"installMessage"_s);
        QVERIFY(message);
        QCOMPARE(message->text(), text);
        QVERIFY(shows_color(message, color));
        shown_popup->close();
        // The deletion happens from the event loop, so it needs a wait instead of a plain check.
        QTRY_VERIFY(shown_popup.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(clearings(), 1, 10000);
        // Status, popup and clearing, in that order. This fixes index 1 as the popup and index 2
        // as the clearing for the time check that follows.
        QCOMPARE(shown_.size(), 3);
        // The clearing waits its 3000 ms (a loose lower bound: only that it is not immediate).
        QVERIFY2(at_ms_.at(2) - at_ms_.at(1) >= 2000,
                 qPrintable(QString::number(at_ms_.at(2) - at_ms_.at(1))));
    }

    // The two results are sent about 1000 ms apart and each waits 3000 ms, so the clearings fall
    // at roughly 3000 and 4000 ms. A single timer restarted by the second result would give one
    // clearing and fail here.
    void each_result_clears_on_its_own_schedule() {
        feedback_->show(report(MirrorEvent::installed));
        // qWait keeps the event loop turning, so the first result's delay goes on running.
        QTest::qWait(1000);
        feedback_->show(report(MirrorEvent::install_failed));
        QTRY_COMPARE_WITH_TIMEOUT(clearings(), 2, 10000);
        const QList<Shown> expected{
            {u"status"_s, u"Success!"_s, ACCENT.toString()},
            {u"popup"_s, u"true"_s, {}},
            {u"status"_s, u"Failed!"_s, RED.toString()},
            {u"popup"_s, u"false"_s, {}},
            // The first result's clearing blanks the bar although "Failed!" shows; the second follows.
            {u"status"_s, QString(), TEXT_MUTED.toString()},
            {u"status"_s, QString(), TEXT_MUTED.toString()},
        };
        QCOMPARE(shown_, expected);
        // Entries 4 and 5 are the two clearings. They should be about 1000 ms apart, and the bound
        // of 500 leaves room for timers that fire late.
        QVERIFY2(at_ms_.at(5) - at_ms_.at(4) >= 500,
                 qPrintable(QString::number(at_ms_.at(5) - at_ms_.at(4))));
    }

    void an_error_is_a_red_toast_data() {
        QTest::addColumn<MirrorEvent>("event");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        QTest::newRow("scrcpy could not start")
            << MirrorEvent::error << u"No such file or directory"_s << u"Error: No such file or directory"_s;
        QTest::newRow("scrcpy reported an error")
            << MirrorEvent::reported_error << u"Server connection failed"_s
            << u"Mirror of Pixel 7 failed: Server connection failed"_s;
        // Control characters come out in caret notation, the character 64 places higher after a
        // "^": escape is 27, so 91 gives "^[", and newline is 10, so 74 gives "^J". The toast
        // stays on one line.
        QTest::newRow("scrcpy's words on one line")
            << MirrorEvent::reported_error << u"Could not open \u001b]0;x\nnotes.txt"_s
            << u"Mirror of Pixel 7 failed: Could not open ^[]0;x^Jnotes.txt"_s;
    }
    void an_error_is_a_red_toast() {
        QFETCH(MirrorEvent, event);
        QFETCH(QString, message);
        QFETCH(QString, toast);
        feedback_->show(report(event, message));
        // Neither the status bar nor the install popup: a mirror's error is not an install's.
        QCOMPARE(shown_, (QList<Shown>{{u"toast"_s, toast, RED.toString()}}));
    }

    // A failing scrcpy says so in several lines; the next mirror of the device may fail anew.
    void one_error_toast_a_mirror() {
        feedback_->show(report(MirrorEvent::reported_error, u"Server connection failed"_s));
        feedback_->show(report(MirrorEvent::reported_error, u"Could not start the server"_s));
        // The end re-arms the error toast: four reports go in, and only the first and the last
        // error come out.
        feedback_->show(report(MirrorEvent::ended));
        feedback_->show(report(MirrorEvent::reported_error, u"Device disconnected"_s));
        QCOMPARE(shown_,
                 (QList<Shown>{
                     {u"toast"_s, u"Mirror of Pixel 7 failed: Server connection failed"_s, RED.toString()},
                     {u"toast"_s, u"Mirror of Pixel 7 failed: Device disconnected"_s, RED.toString()},
                 }));
    }

    void the_end_of_a_mirror_shows_nothing() {
        feedback_->show(report(MirrorEvent::ended));
        QVERIFY(shown_.isEmpty());
    }

    void a_start_is_announced_at_once() {
        feedback_->show_starting(u"Pixel 7"_s);
        QCOMPARE(shown_,
                 (QList<Shown>{{u"toast"_s, u"Launching mirror for Pixel 7\u2026"_s, ACCENT.toString()}}));
    }

    // The card has turned active at the click; a refusal says why, except at shutdown.
    void a_refused_click_says_why_data() {
        using Refusal = LumivoController::MirrorRefusal;
        QTest::addColumn<Refusal>("why");
        QTest::addColumn<QList<Shown>>("expected");
        QTest::newRow("no scrcpy") << Refusal::no_scrcpy
                                   << QList<Shown>{{u"toast"_s,
                                                    u"scrcpy not found \u2014 see README for setup."_s,
                                                    RED.toString()}};
        QTest::newRow("already mirroring")
            << Refusal::already_mirroring
            << QList<Shown>{{u"toast"_s, u"Already mirroring Pixel 7"_s, YELLOW.toString()}};
        // An empty list means that no signal of any kind is expected.
        QTest::newRow("shutting down") << Refusal::shutting_down << QList<Shown>{};
    }
    void a_refused_click_says_why() {
        QFETCH(LumivoController::MirrorRefusal, why);
        QFETCH(QList<Shown>, expected);
        feedback_->show_refusal(why, u"Pixel 7"_s);
        QCOMPARE(shown_, expected);
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMirrorFeedback)
#include "tst_mirror_feedback.moc"
