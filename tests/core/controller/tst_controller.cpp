/*
 * Drives a LumivoController with short text steps against a fake adb and a fake scrcpy, and
 * compares the signals it sends with an expected list. make_controller() connects the signals to
 * record(), which writes each as a line of journal_; run() carries out the steps, where an "until"
 * step spins the event loop until its line appears. At the end the controller's activity table
 * must agree with the last lines. The tools must be set up before the controller is made, and
 * cleanup() takes things down in the opposite order. Separate tests cover Wi-Fi, shutdown during a
 * send, and the poll timer.
 */
#include "FakeTools.h"
#include "core/controller/LumivoController.h"
#include "core/mirror/MirrorSet.h"
#include "support/ApkBuilder.h"
#include "support/ControllerParts.h"
#include "support/TestHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Must match the serial in the fake listing and in the names of the fake answers, which spell it
// out.
const QString SERIAL = u"SER1"_s;

// What the fake client prints for its version; the client version read from it is 41, shown as
// 1.0.41 in the restart question.
const QByteArray ADB_1_0_41 =
    "Android Debug Bridge version 1.0.41\nVersion 34.0.5-10900879\nInstalled as /x/adb\n";

// No default case, so a compiler can warn when an enumerator is added; "?" is left for a value
// outside the list.
QString state_name(MirrorState state) {
    switch (state) {
    case MirrorState::idle:
        return u"idle"_s;
    case MirrorState::asking:
        return u"asking"_s;
    case MirrorState::starting:
        return u"starting"_s;
    case MirrorState::running:
        return u"running"_s;
    case MirrorState::ending:
        return u"ending"_s;
    }
    return u"?"_s;
}

QString event_name(MirrorEvent event) {
    switch (event) {
    case MirrorEvent::installing:
        return u"installing"_s;
    case MirrorEvent::installed:
        return u"installed"_s;
    case MirrorEvent::install_failed:
        return u"install_failed"_s;
    case MirrorEvent::error:
        return u"error"_s;
    case MirrorEvent::reported_error:
        return u"reported_error"_s;
    case MirrorEvent::ended:
        return u"ended"_s;
    }
    return u"?"_s;
}

QString kind_name(ActivityKind kind) {
    switch (kind) {
    case ActivityKind::mirror:
        return u"mirror"_s;
    case ActivityKind::install:
        return u"install"_s;
    case ActivityKind::send:
        return u"send"_s;
    case ActivityKind::screenshot:
        return u"screenshot"_s;
    case ActivityKind::wifi:
        return u"wifi"_s;
    }
    return u"?"_s;
}

// The work under way on a device, without its share done (which moves as fast as the machine does):
// "install:app.apk send:notes.txt", or "nothing".
QString under_way(const DeviceActivity& activity) {
    // Pieces keep the table's order. A screenshot has no file to name, so its kind stands alone:
    // "install:app.apk screenshot".
    QStringList parts;
    for (const ActivityProgress& work : activity.under_way)
        parts << (work.kind == ActivityKind::screenshot ? kind_name(work.kind)
                                                         : kind_name(work.kind) + u':' + work.what);
    return parts.isEmpty() ? u"nothing"_s : parts.join(u' ');
}

// "send ok notes.txt → /sdcard/Download/notes.txt"; a screenshot's file is named by the time, and says
// only that it is there.
QString result_text(const ActivityResult& result) {
    // Indexed by the numeric value of the outcome, so the words must stay in the enum's order and
    // grow with it.
    static const char* const outcomes[] = {"ok", "failed", "unknown"};
    QString text = kind_name(result.kind) + u' ' + QString::fromLatin1(outcomes[int(result.outcome)]) + u' ' +
                   result.what;
    // " saved" is added when there is exactly one path and the file exists, so a matching line
    // also proves the file was written.
    if (result.kind == ActivityKind::screenshot)
        return text + (result.where.size() == 1 && QFileInfo::exists(result.where.first()) ? u" saved"_s
                                                                                           : QString());
    return result.where.isEmpty() ? text : text + u" \u2192 "_s + result.where.join(u", "_s);
}

// The device that clicks, sends and screenshots act on. It is built here and handed over, so a
// step need not wait for the listing to be read.
DeviceRecord pixel() {
    return DeviceRecord({{u"serial"_s, SERIAL}, {u"status"_s, u"device"_s}, {u"model"_s, u"Pixel 7"_s}});
}

} // namespace

// The controller without a widget, against the fake adb server and the fake scrcpy: each row runs a
// few operations and compares every signal that says what the program does (tools found, mirror
// states, refusals, questions, mirror reports, the update check) with what it should have said.
class TestController : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHost> host_;
    // Works on *host_, so it must be made after it and destroyed before it; the order of the
    // members ensures the same if cleanup() did not run.
    std::unique_ptr<test::FakeTools> fake_;
    std::unique_ptr<LumivoController> controller_;
    // One line for each recorded signal, in order of arrival. "until" searches it, and the end of
    // a row compares all of it, so an extra line fails the row too.
    QStringList journal_;
    // The last "doing" line of each serial, kept to tell a real change from mere progress within
    // the same work.
    QHash<QString, QString> doing_;
    // The callback the controller passed to the update check, held so that an "update" step can
    // answer at a moment of its choosing, even after shutdown.
    UpdateAnswer update_answer_;

    void record(const QString& entry) { journal_.append(entry); }

    // Call it once host_ and fake_ are ready. Signals sent from inside the constructor come before
    // the connections and are not recorded.
    void make_controller(std::chrono::milliseconds poll_interval) {
        ControllerSetup setup;
        setup.poll_interval = poll_interval;
        // Stands in for the real check: it notes that it was asked and answers nothing by itself.
        setup.update_check = [this](QObject*, UpdateAnswer answer) {
            record(u"check"_s);
            update_answer_ = std::move(answer);
        };
        controller_ = std::make_unique<LumivoController>(std::move(setup));
        LumivoController* c = controller_.get();
        connect(c, &LumivoController::tools_changed, this, [this] { record(u"tools"_s); });
        connect(c, &LumivoController::mirror_state_changed, this,
                [this](const QString& serial, MirrorState state) {
                    record(u"state %1 %2"_s.arg(serial, state_name(state)));
                });
        connect(c, &LumivoController::mirror_refused, this,
                [this](const QString& serial, const QString&, LumivoController::MirrorRefusal why) {
                    // Turns the reason into its enumerator's name, as in "refused SER1 no_scrcpy".
                    // The human text in the second argument is left out of the line.
                    const char* key =
                        QMetaEnum::fromType<LumivoController::MirrorRefusal>().valueToKey(int(why));
                    record(u"refused %1 %2"_s.arg(serial, QString::fromLatin1(key)));
                });
        connect(c, &LumivoController::server_restart_asked, this, [this](const ServerRestartQuestion& q) {
            // The server's version comes first, then the client's: "asked SER1 Pixel 7 1.0.39
            // 1.0.41".
            record(u"asked %1 %2 %3 %4"_s.arg(q.serial, q.model, adb_version_text(q.server_version),
                                              adb_version_text(q.client_version)));
        });
        connect(c, &LumivoController::mirror_starting, this,
                [this](const QString& serial, const QString& model) {
                    record(u"starting %1 %2"_s.arg(serial, model));
                });
        connect(c, &LumivoController::mirror_reported, this, [this](const MirrorReport& report) {
            record(u"report %1 %2"_s.arg(report.serial, event_name(report.event)));
        });
        connect(c, &LumivoController::update_available, this, [this](const nlohmann::json& metadata) {
            // A missing "latest" gives an empty string instead of an exception.
            record(u"update "_s + QString::fromStdString(metadata.value("latest", std::string())));
        });
        // The work under way each time it changes (a mirror's states are said above).
        connect(c, &LumivoController::activity_changed, this, [this](const QString& serial) {
            // The signal carries the serial alone, so the work is read from the table at the
            // moment of the signal.
            const QString doing = u"doing %1 %2"_s.arg(serial, under_way(controller_->activity(serial)));
            // The default is the "nothing" line, so a first signal for a device with no work under
            // way is not recorded. Repeated signals that differ just in the share done are dropped
            // as well.
            if (doing != doing_.value(serial, u"doing %1 nothing"_s.arg(serial)))
                record(doing);
            doing_.insert(serial, doing);
        });
        connect(c, &LumivoController::result_finished, this,
                [this](const QString& serial, const ActivityResult& result) {
                    // Told while the table holds it as the device's last result; a screenshot's picture
                    // goes with the signal alone, and the table keeps no copy of it.
                    ActivityResult kept = result;
                    kept.picture = QImage();
                    QVERIFY(controller_->activity(serial).last_result == kept);
                    // A failed check returns from this lambda alone, so the test goes on and the
                    // result line is missing from the journal.
                    if (result.kind == ActivityKind::screenshot && result.ok())
                        QVERIFY2(!result.picture.isNull(), "the picture travels with its result");
                    record(u"result %1 %2"_s.arg(serial, result_text(result)));
                });
    }

    // A file for a step, by its name: an APK, an app bundle for arm64-v8a, or a few bytes of text.
    QString file(const QString& name) {
        // Returns the path, or an empty string if the file could not be written.
        const QString path = fake_->path(name);
        if (name.endsWith(u".apks"_s)) {
            // One APK of the bundle; an empty split name makes it the base, "config.arm64_v8a" the
            // part for that processor.
            const auto part = [](const QString& split) {
                return test::apk_bytes(test::TestManifest{.split = split, .min_sdk = u"24"_s}, 4096);
            };
            return test::write_zip(path, {{u"splits/base-master.apk"_s, part({}), true},
                                          {u"splits/base-arm64_v8a.apk"_s, part(u"config.arm64_v8a"_s), true}})
                       ? path
                       : QString();
        }
        QFile out(path);
        const QByteArray bytes = name.endsWith(u".apk"_s) ? test::apk_bytes(test::TestManifest{}, 4096) : "hello";
        // A short write counts as a failure, so a step does not go on with half a file.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    // Writes the named files, hands them over in one call and records each reason returned; an
    // empty list of reasons means nothing was refused.
    void take(const QStringList& names, FilesOrigin origin, const DeviceRecord& device = pixel()) {
        QStringList paths;
        for (const QString& name : names)
            paths << file(name);
        for (const QString& why : controller_->take_files({device}, paths, origin))
            record(u"refused files: "_s + why);
    }

    // One step of a row; a step that cannot be taken fails the row.
    void run(const QString& step) {
        // Words are separated by single spaces, the first being the operation. File names in steps
        // therefore must not contain spaces.
        const QStringList words = step.split(u' ');
        const QString& op = words.first();
        if (op == u"start") {
            controller_->start();
        } else if (op == u"refresh") {
            controller_->refresh();
        } else if (op == u"stop_all") {
            controller_->stop_all();
        } else if (op == u"click") {
            controller_->request_mirror(pixel());
        } else if (op == u"answer") {
            // Whatever is not "yes" counts as a no.
            controller_->answer_server_restart(SERIAL, words.at(1) == u"yes");
        } else if (op == u"drop") {
            take(words.sliced(1), FilesOrigin::dropped);
        } else if (op == u"send") {
            take(words.sliced(1), FilesOrigin::chosen_as_files);
        } else if (op == u"send_locked") {
            // The same phone with its status replaced, as adb lists it before the user has allowed
            // debugging.
            take(words.sliced(1), FilesOrigin::chosen_as_files, pixel().with(u"status"_s, u"unauthorized"_s));
        } else if (op == u"screenshot") {
            QString why;
            // A screenshot that is accepted records nothing here; its lines come from the signals.
            if (!controller_->save_screenshot(pixel(), &why))
                record(u"refused screenshot: "_s + why);
        } else if (op == u"hang") {
            // The device's answer to an install (or to anything) never comes.
            fake_->answer(words.at(1) == u"install" ? u"install-answer_SER1.hang"_s : u"hang-SER1"_s, "");
        } else if (op == u"abis") {
            // Replaces the arm64-v8a answer set up by the test, so this step must come before the
            // drop that reads it.
            fake_->answer(u"-s_SER1_shell_getprop_ro.product.cpu.abilist"_s, words.at(1).toUtf8() + '\n');
        } else if (op == u"go") {
            // Creates the file that "@GO" in a plan was replaced with, which lets the waiting fake
            // scrcpy go on to its end.
            fake_->touch(u"go"_s);
        } else if (op == u"install_adb") {
            fake_->install_adb();
        } else if (op == u"versions") {
            // Both versions known: a click decides with them.
            QTRY_VERIFY_WITH_TIMEOUT(
                test::ControllerParts::monitor(*controller_)->server_version() && test::ControllerParts::monitor(*controller_)->client_version(), 15000);
        } else if (op == u"until") {
            // Takes the rest of the step uncut, since journal lines contain spaces themselves.
            const QString entry = step.sliced(op.size() + 1);
            // Searches the whole journal, so a line that is already there satisfies the step at
            // once. On a timeout the journal is printed.
            QTRY_VERIFY2_WITH_TIMEOUT(journal_.contains(entry), qPrintable(journal_.join(u" | ")), 15000);
        } else if (op == u"update") {
            // Needs an earlier "start" step, which is what makes the controller ask.
            QVERIFY2(update_answer_, "the update check was not asked");
            // No value means that nothing newer exists; otherwise a minimal answer with just the
            // version is made up.
            if (words.at(1) == u"none")
                update_answer_(std::nullopt);
            else
                update_answer_(nlohmann::json{{"latest", words.at(1).toStdString()}});
        } else {
            // Fails a row with a misspelt step, which would otherwise pass by unnoticed.
            QFAIL(qPrintable(u"no such step: "_s + step));
        }
    }

private Q_SLOTS:
    void cleanup() {
        // Also runs after a failed or skipped row, when a mirror may still be up or no controller
        // was made.
        if (controller_) {
            controller_->stop_all();
            // The fake scrcpy lives in the host's folders, so its processes must be gone before
            // those are removed.
            QVERIFY2(QTest::qWaitFor([this] { return test::ControllerParts::mirrors(*controller_)->running_count() == 0; }, 60000),
                     "a mirror outlived its test");
            // Deletes what was handed to deleteLater() now, while the controller and the fake
            // tools still exist.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Controller first, then the tools it uses, then the host they live on.
        controller_.reset();
        fake_.reset();
        host_.reset();
        journal_.clear();
        doing_.clear();
        // Drops the held callback, so that no later row can answer a controller that is gone.
        update_answer_ = {};
    }

    void operations_and_signals_data() {
        QTest::addColumn<QString>("tools");     // "adb", "scrcpy" (its plan follows), "broken scrcpy"
        QTest::addColumn<QString>("plan");      // the fake scrcpy's
        QTest::addColumn<bool>("other_server"); // the running server speaks 1.0.39, our adb 1.0.41
        QTest::addColumn<int>("poll_ms");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("signals");
        const QString both = u"adb scrcpy"_s;
        // "@GO" is a placeholder for the path of the "go" file, filled in when the fake scrcpy is
        // installed, as the path is not known yet.
        const QString until_go = u"[{\"wait\": \"@GO\"}]"_s;
        const QString hold = u"[{\"hold\": 1}]"_s;
        // What a click that succeeds always records in these rows; a row adds what differs before
        // or after it.
        const QStringList started{u"state SER1 starting"_s, u"starting SER1 Pixel 7"_s,
                                  u"state SER1 running"_s};
        const QStringList ended{u"report SER1 ended"_s, u"state SER1 idle"_s};
        // After "start" (the update check is asked) and the versions, a click.
        const QStringList asked{u"check"_s, u"state SER1 asking"_s, u"asked SER1 Pixel 7 1.0.39 1.0.41"_s};

        // There is no "start" step, so no "check" line is expected; a click works without one.
        QTest::newRow("a click starts a mirror, idle again once scrcpy ends")
            << both << until_go << false << 100
            << QStringList{u"click"_s, u"go"_s, u"until state SER1 idle"_s} << started + ended;
        QTest::newRow("scrcpy's install lines are reported before the end")
            << both
            << u"[{\"out\": \"INFO: Installing app.apk...\\n\"}, {\"out\": \"INFO: app.apk successfully installed\\n\"}]"_s
            << false << 100 << QStringList{u"click"_s, u"until state SER1 idle"_s}
            << started + QStringList{u"report SER1 installing"_s, u"report SER1 installed"_s} + ended;
        QTest::newRow("without scrcpy a click is refused")
            << u"adb"_s << QString() << false << 100 << QStringList{u"click"_s}
            << QStringList{u"refused SER1 no_scrcpy"_s};
        // Nothing between the two clicks runs the event loop, so this also expects the first click
        // to get as far as "running" before it returns.
        QTest::newRow("a second click while the mirror runs is refused")
            << both << until_go << false << 100
            << QStringList{u"click"_s, u"click"_s, u"go"_s, u"until state SER1 idle"_s}
            << started + QStringList{u"refused SER1 already_mirroring"_s} + ended;
        // No "until" step: the error and the end must be there after the click, or at the latest
        // after the single processEvents() at the end. "running" is not reached.
        QTest::newRow("scrcpy that cannot start reports an error and ends at once")
            << u"adb broken scrcpy"_s << QString() << false << 100 << QStringList{u"click"_s}
            << QStringList{u"state SER1 starting"_s, u"starting SER1 Pixel 7"_s, u"report SER1 error"_s} +
                   ended;
        // "versions" comes before the click, because the question is asked once both 1.0.39 and
        // 1.0.41 are known.
        QTest::newRow("another server: asked first, and a no leaves the device idle")
            << both << until_go << true << 100
            << QStringList{u"start"_s, u"versions"_s, u"click"_s, u"answer no"_s}
            << asked + QStringList{u"state SER1 idle"_s};
        QTest::newRow("another server: a yes starts the mirror")
            << both << until_go << true << 100
            << QStringList{u"start"_s,      u"versions"_s, u"click"_s,
                           u"answer yes"_s, u"go"_s,       u"until state SER1 idle"_s}
            << asked + started + ended;
        // An open question already counts as a mirror on the way, and refusing the second click
        // leaves the question open for its answer.
        QTest::newRow("a click while the question is open is refused")
            << both << until_go << true << 100
            << QStringList{u"start"_s, u"versions"_s, u"click"_s, u"click"_s, u"answer no"_s}
            << asked + QStringList{u"refused SER1 already_mirroring"_s, u"state SER1 idle"_s};
        // The mirror passes through "ending" and then gives the same closing lines as one that
        // ended by itself.
        QTest::newRow("shutdown asks a running mirror to end")
            << both << hold << false << 100
            << QStringList{u"click"_s, u"stop_all"_s, u"until state SER1 idle"_s}
            << started + QStringList{u"state SER1 ending"_s} + ended;
        // The device returns to idle through the shutdown itself; the late yes must not start a
        // mirror, so no line follows.
        QTest::newRow("shutdown drops an open question, and its late answer")
            << both << until_go << true << 100
            << QStringList{u"start"_s, u"versions"_s, u"click"_s, u"stop_all"_s, u"answer yes"_s}
            << asked + QStringList{u"state SER1 idle"_s};
        QTest::newRow("after shutdown a click is refused")
            << both << until_go << false << 100 << QStringList{u"stop_all"_s, u"click"_s}
            << QStringList{u"refused SER1 shutting_down"_s};
        // Two starts, yet one "check": the second start must not ask again.
        QTest::newRow("the update check runs once, and a newer version is announced")
            << both << QString() << false << 100 << QStringList{u"start"_s, u"start"_s, u"update 2.0.1"_s}
            << QStringList{u"check"_s, u"update 2.0.1"_s};
        QTest::newRow("no newer version, nothing announced")
            << both << QString() << false << 100 << QStringList{u"start"_s, u"update none"_s}
            << QStringList{u"check"_s};
        // The held callback is called after stop_all(), and the answer must be swallowed without
        // an "update" line.
        QTest::newRow("an answer after shutdown is dropped")
            << both << QString() << false << 100 << QStringList{u"start"_s, u"stop_all"_s, u"update 9.0.0"_s}
            << QStringList{u"check"_s};
        // Shutdown is final: a start after it does nothing that the journal could show.
        QTest::newRow("nothing is checked after shutdown")
            << both << QString() << false << 100 << QStringList{u"stop_all"_s, u"start"_s} << QStringList{};
        // The tools column is empty, so the controller begins with no tools, and the "tools" line
        // comes once a tick finds the new adb.
        QTest::newRow("a tool put in place after start is found by a later poll")
            << QString() << QString() << false << 100
            << QStringList{u"start"_s, u"install_adb"_s, u"until tools"_s}
            << QStringList{u"check"_s, u"tools"_s};
        // Work on a device: each piece is under way in the table, then its result is the device's last.
        const QString adb = u"adb"_s;
        // The result line comes before "nothing": a result is announced while the piece still
        // stands in the table.
        QTest::newRow("a send is under way, then says where the file went")
            << adb << QString() << false << 0
            << QStringList{u"send notes.txt"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 send:notes.txt"_s,
                           u"result SER1 send ok notes.txt \u2192 /sdcard/Download/notes.txt"_s,
                           u"doing SER1 nothing"_s};
        // The same app.apk is installed when dropped; the origin of the files decides, not their
        // ending.
        QTest::newRow("an app chosen through Send Files is sent, not installed")
            << adb << QString() << false << 0 << QStringList{u"send app.apk"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 send:app.apk"_s,
                           u"result SER1 send ok app.apk \u2192 /sdcard/Download/app.apk"_s,
                           u"doing SER1 nothing"_s};
        QTest::newRow("a device that has not allowed debugging is refused, and nothing starts")
            << adb << QString() << false << 0 << QStringList{u"send_locked notes.txt"_s}
            << QStringList{u"refused files: Pixel 7 has not allowed USB debugging yet: unlock it and allow "
                           "this computer, then try again."_s};
        // The hanging install keeps its place while the send starts and finishes, so both stand in
        // the table together. The shutdown then clears the install without a result line.
        QTest::newRow("an app and a file dropped together: installed and sent side by side")
            << adb << QString() << false << 0
            << QStringList{u"hang install"_s, u"drop app.apk notes.txt"_s,
                           u"until result SER1 send ok notes.txt \u2192 /sdcard/Download/notes.txt"_s,
                           u"stop_all"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 install:app.apk"_s, u"doing SER1 install:app.apk send:notes.txt"_s,
                           u"result SER1 send ok notes.txt \u2192 /sdcard/Download/notes.txt"_s,
                           u"doing SER1 install:app.apk"_s, u"doing SER1 nothing"_s};
        // The fake phone reports arm64-v8a, which matches the bundle's second part. An install has
        // no destination, so the line ends without an arrow.
        QTest::newRow("a bundle installs the parts for the device")
            << adb << QString() << false << 0 << QStringList{u"drop app.apks"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 install:app.apks"_s, u"result SER1 install ok app.apks"_s,
                           u"doing SER1 nothing"_s};
        // The bundle has no part for x86, so the failure is found while the work is under way and
        // comes as a result, not as a refusal.
        QTest::newRow("a bundle for another processor fails on the device's card")
            << adb << QString() << false << 0
            << QStringList{u"abis x86"_s, u"drop app.apks"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 install:app.apks"_s, u"result SER1 install failed app.apks"_s,
                           u"doing SER1 nothing"_s};
        // "Screenshot" is the result's own text, and " saved" is added by result_text() after
        // finding the file on disk.
        QTest::newRow("a screenshot is under way, then saved")
            << adb << QString() << false << 0 << QStringList{u"screenshot"_s, u"until doing SER1 nothing"_s}
            << QStringList{u"doing SER1 screenshot"_s, u"result SER1 screenshot ok Screenshot saved"_s,
                           u"doing SER1 nothing"_s};
        // The first screenshot never gets its answer, so the second one is sure to meet it; the
        // shutdown then ends it without a result.
        QTest::newRow("one screenshot at a time on a device")
            << adb << QString() << false << 0
            << QStringList{u"hang any"_s, u"screenshot"_s, u"screenshot"_s, u"stop_all"_s}
            << QStringList{u"doing SER1 screenshot"_s,
                           u"refused screenshot: A screenshot of Pixel 7 is already on its way."_s,
                           u"doing SER1 nothing"_s};
        // With an interval of 0 no tick would come to find adb, so the refresh has to do it.
        QTest::newRow("without polling, a refresh finds it")
            << QString() << QString() << false << 0 << QStringList{u"start"_s, u"install_adb"_s, u"refresh"_s}
            << QStringList{u"check"_s, u"tools"_s};
    }
    void operations_and_signals() {
        QFETCH(QString, tools);
        QFETCH(QString, plan);
        QFETCH(bool, other_server);
        QFETCH(int, poll_ms);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, signals);
        // Comes first: the fake tools are built on this host, and the controller looks for its
        // tools there.
        host_ = std::make_unique<test::ScopedHost>(test::FAKE_TOOLS_SYSTEM);
        fake_ = std::make_unique<test::FakeTools>(*host_);
        fake_->set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s});
        fake_->add_device_answers(SERIAL, u"Pixel 7"_s, 64);
        // What a bundle's parts are chosen by.
        fake_->answer(u"-s_SER1_shell_getprop_ro.build.version.sdk"_s, "34\n");
        fake_->answer(u"-s_SER1_shell_getprop_ro.product.cpu.abilist"_s, "arm64-v8a\n");
        fake_->answer(u"-s_SER1_shell_getprop_persist.sys.locale"_s, "en-US\n");
        fake_->answer(u"-s_SER1_shell_wm_density"_s, "Physical density: 420\n");
        if (tools.contains(u"adb"))
            fake_->install_adb();
        // Asked before plain "scrcpy", which the text "broken scrcpy" contains too.
        if (tools.contains(u"broken scrcpy"))
            fake_->install_broken_scrcpy();
        else if (tools.contains(u"scrcpy"))
            fake_->install_scrcpy(QString(plan).replace(u"@GO"_s, fake_->path(u"go"_s)));
        if (other_server) {
            // Server 39 and client 41 differ, which is what makes a click ask about a restart.
            fake_->answer(u"server-version"_s, "39");
            fake_->answer(u"version"_s, ADB_1_0_41);
        }
        // Made last, so that the controller finds the tools in place. With 0 there is no polling.
        make_controller(std::chrono::milliseconds(poll_ms));
        // Keeps the pictures within the fake tools' folder, away from the user's own.
        controller_->set_screenshot_dir(fake_->path(u"shots"_s));

        for (const QString& step : std::as_const(steps)) {
            run(step);
            // The test macros inside run() return from run() alone, so the row has to be stopped
            // here or the remaining steps would still be taken.
            if (QTest::currentTestFailed())
                return;
        }
        // Whatever came late would show here too.
        QCoreApplication::processEvents();
        // Compares the whole list, so a missing, extra or misplaced line fails the row.
        QCOMPARE(journal_, signals);
        // The table says what the signals said last.
        const QStringList states = journal_.filter(u"state SER1 "_s);
        // A row without any state line must have left the device idle.
        const QString last = states.isEmpty() ? u"state SER1 idle"_s : states.last();
        QCOMPARE(u"state SER1 "_s + state_name(controller_->activity(SERIAL).mirror), last);
        const DeviceActivity activity = controller_->activity(SERIAL);
        QCOMPARE(doing_.value(SERIAL, u"doing SER1 nothing"_s), u"doing SER1 "_s + under_way(activity));
        const QStringList results = journal_.filter(u"result SER1 "_s);
        // Covers both directions: a result in the table that no signal told, and one that was told
        // but is not kept as the last.
        QCOMPARE(activity.last_result ? u"result SER1 "_s + result_text(*activity.last_result) : QString(),
                 results.isEmpty() ? QString() : results.last());
    }

    // Phones over Wi-Fi through the controller alone: each operation, and what its signals said (the
    // way's progress, a disconnect's end, a USB phone's switch), in order.
    void wifi_operations_and_signals_data() {
        QTest::addColumn<QStringList>("listing");
        // Answers for the fake adb server, the name of the answer against its content; the names
        // carry the address or serial they apply to.
        QTest::addColumn<QMap<QString, QByteArray>>("files");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("signals");
        // What the activity table said on the way, in order, and the device's last result at the end.
        QTest::addColumn<QStringList>("table");
        using Files = QMap<QString, QByteArray>;
        const QString connecting =
            u"progress connecting Connecting to 10.0.0.5:5555… (adb tries for up to 10 s)"_s;
        const QString usb = u"R58M device usb:1-1 model:Pixel_7"_s;
        // The table column is empty: connecting shows in the progress signals, not as work on a
        // device.
        QTest::newRow("connect: the phone's card comes")
            << QStringList{} << Files{{u"phone_10.0.0.5:5555"_s, "product:p model:Pixel_7 device:d"}}
            << QStringList{u"start"_s, u"connect 10.0.0.5"_s,
                           u"until progress connected Connected to Pixel_7"_s}
            << QStringList{connecting, u"progress connected Connected to Pixel_7"_s}
            << QStringList{};
        // "watch" comes first, so that the list of nearby phones is reported. After the failed
        // attempt the address must stand in it as offline, and after the disconnect the list must
        // be empty, written "-".
        QTest::newRow("connect: nobody answers, the address stays offline")
            << QStringList{} << Files{{u"unreachable_10.0.0.5:5555"_s, "100"}}
            << QStringList{u"start"_s,
                           u"watch"_s,
                           u"connect 10.0.0.5"_s,
                           u"until progress failed No phone answered at 10.0.0.5:5555."_s,
                           u"offline 10.0.0.5:5555"_s,
                           u"disconnect 10.0.0.5:5555"_s,
                           u"until disconnected 10.0.0.5:5555 -"_s,
                           u"offline -"_s}
            << QStringList{connecting, u"progress failed No phone answered at 10.0.0.5:5555."_s,
                           u"disconnected 10.0.0.5:5555 -"_s}
            << QStringList{u"doing 10.0.0.5:5555 Disconnecting"_s, u"result 10.0.0.5:5555 ok Disconnect -"_s};
        // 99999 is above the highest port, 65535, so the address is refused at once and no
        // "connecting" line appears.
        QTest::newRow("connect: not an address, nothing sent")
            << QStringList{} << Files{} << QStringList{u"connect 10.0.0.5:99999"_s}
            << QStringList{u"refused The port is a number from 1 to 65535."_s}
            << QStringList{};
        // The first disconnect removes the phone, so the second fails with adb's own words. Both
        // are told by signal and in the table.
        QTest::newRow("disconnect, and once more")
            << QStringList{u"10.0.0.5:5555 device model:Pixel_7"_s} << Files{}
            << QStringList{u"disconnect 10.0.0.5:5555"_s, u"until disconnected 10.0.0.5:5555 -"_s,
                           u"disconnect 10.0.0.5:5555"_s,
                           u"until disconnected 10.0.0.5:5555 no such device '10.0.0.5:5555'"_s}
            << QStringList{u"disconnected 10.0.0.5:5555 -"_s,
                           u"disconnected 10.0.0.5:5555 no such device '10.0.0.5:5555'"_s}
            << QStringList{u"doing 10.0.0.5:5555 Disconnecting"_s, u"result 10.0.0.5:5555 ok Disconnect -"_s,
                           u"doing 10.0.0.5:5555 Disconnecting"_s,
                           u"result 10.0.0.5:5555 failed Disconnect -: no such device '10.0.0.5:5555'"_s};
        // The address follows "src" in the phone's route table, so the user is not asked for it.
        QTest::newRow("switch: the address read, the phone connected")
            << QStringList{usb}
            << Files{{u"wifi-ip_R58M"_s, "192.168.1.20"},
                     {u"-s_R58M_shell_ip_route"_s,
                      "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.20\n"}}
            << QStringList{u"switch R58M"_s, u"until switched R58M 192.168.1.20:5555 -"_s}
            << QStringList{u"switched R58M 192.168.1.20:5555 -"_s}
            << QStringList{u"doing R58M Switching to Wi-Fi"_s, u"result R58M ok Switch to Wi-Fi 192.168.1.20:5555"_s};
        // Without a route answer the address is asked for. The two equal "doing" entries are the
        // two attempts: repeats in a row are dropped, so the first must have left the table in
        // between.
        QTest::newRow("switch: the address asked of the user")
            << QStringList{usb} << Files{{u"wifi-ip_R58M"_s, "192.168.1.20"}}
            << QStringList{u"switch R58M"_s, u"until address R58M"_s, u"switch R58M 192.168.1.20"_s,
                           u"until switched R58M 192.168.1.20:5555 -"_s}
            << QStringList{u"address R58M"_s, u"switched R58M 192.168.1.20:5555 -"_s}
            << QStringList{u"doing R58M Switching to Wi-Fi"_s, u"doing R58M Switching to Wi-Fi"_s,
                           u"result R58M ok Switch to Wi-Fi 192.168.1.20:5555"_s};
        // Of the three calls, connect alone records a refusal, with an empty reason, hence the
        // space at the end of "refused ".
        QTest::newRow("after shutdown nothing is asked")
            << QStringList{usb} << Files{{u"phone_10.0.0.5:5555"_s, {}}}
            << QStringList{u"stop_all"_s, u"connect 10.0.0.5"_s, u"disconnect 10.0.0.5:5555"_s,
                           u"switch R58M"_s}
            << QStringList{u"refused "_s}
            << QStringList{};
    }
    void wifi_operations_and_signals() {
        QFETCH(QStringList, listing);
        using Files = QMap<QString, QByteArray>;
        // Uses the alias because the comma in the map's type would split the macro's arguments.
        QFETCH(Files, files);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, signals);
        QFETCH(QStringList, table);
        host_ = std::make_unique<test::ScopedHost>(test::FAKE_TOOLS_SYSTEM);
        fake_ = std::make_unique<test::FakeTools>(*host_);
        fake_->set_listing(listing);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            fake_->answer(it.key(), it.value());
        fake_->install_adb();
        make_controller(100ms);
        LumivoController* c = controller_.get();
        // The serials of the last nearby signal, with "-" for none, in the form the "offline" step
        // compares against.
        QStringList offline{u"-"_s};
        // Other stages are left out of the journal.
        connect(c, &LumivoController::wifi_progress_changed, this, [this](const WifiProgress& p) {
            if (p.stage == WifiProgress::Stage::connecting)
                record(u"progress connecting "_s + p.text);
            else if (p.stage == WifiProgress::Stage::connected)
                record(u"progress connected "_s + p.text);
            else if (p.stage == WifiProgress::Stage::failed)
                record(u"progress failed "_s + p.text);
        });
        connect(c, &LumivoController::wifi_disconnected, this,
                [this](const QString& serial, const QString& why) {
                    // "-" stands for an empty reason, that is for success, and so keeps the words
                    // of the line at fixed places.
                    record(u"disconnected %1 %2"_s.arg(serial, why.isEmpty() ? u"-"_s : why));
                });
        connect(c, &LumivoController::wifi_switched, this,
                [this](const QString& serial, const QString& address, const QString& why) {
                    record(u"switched %1 %2 %3"_s.arg(serial, address, why.isEmpty() ? u"-"_s : why));
                });
        connect(c, &LumivoController::wifi_address_needed, this,
                [this](const QString& serial) { record(u"address "_s + serial); });
        connect(c, &LumivoController::wifi_nearby_changed, this,
                [&offline](const QList<NearbyService>&, const QStringList& serials) {
                    offline = serials.isEmpty() ? QStringList{u"-"_s} : serials;
                });
        QStringList told;
        connect(c, &LumivoController::activity_changed, this, [c, &told](const QString& serial) {
            const std::optional<ActivityProgress> step = c->activity(serial).of(ActivityKind::wifi);
            const QString entry = step ? u"doing %1 %2"_s.arg(serial, step->what) : u"idle "_s + serial;
            // Drops equal entries that follow each other, while "idle" entries keep two separate
            // attempts apart.
            if (told.isEmpty() || told.last() != entry)
                told.append(entry);
        });
        connect(c, &LumivoController::result_finished, this,
                [&told](const QString& serial, const ActivityResult& result) {
                    if (result.kind != ActivityKind::wifi)
                        return;
                    told.append(u"result %1 %2 %3 %4"_s.arg(serial, result.ok() ? u"ok"_s : u"failed"_s, result.what,
                                                              result.where.isEmpty() ? u"-"_s
                                                                                     : result.where.join(u',')) +
                                (result.text.isEmpty() ? QString() : u": "_s + result.text));
                });
        // The phone each "switch" step acts on; the serial written in the step is for the reader.
        const DeviceRecord usb({{u"serial"_s, u"R58M"_s}, {u"status"_s, u"device"_s}});

        // Here the macros stand in the test function itself, so a failed step ends the row without
        // a further check.
        for (const QString& step : std::as_const(steps)) {
            const QStringList words = step.split(u' ');
            const QString& op = words.first();
            QString why;
            if (op == u"start") {
                c->start();
            } else if (op == u"stop_all") {
                c->stop_all();
            } else if (op == u"watch") {
                c->watch_nearby(true);
            } else if (op == u"connect") {
                // The reason is filled in by the call and recorded on a refusal alone.
                if (!c->connect_wifi(words.at(1), &why))
                    record(u"refused "_s + why);
            } else if (op == u"disconnect") {
                c->disconnect_wifi(words.at(1));
            } else if (op == u"switch") {
                // value(2) is empty when the step names no address, which leaves it to the
                // controller to find one.
                c->switch_to_wifi(usb, words.value(2));
            } else if (op == u"offline") {
                // Waits for the newest list to match and does not search the past ones, so
                // "offline -" means the address has gone again.
                QTRY_COMPARE_WITH_TIMEOUT(offline, words.sliced(1), 15000);
            } else if (op == u"until") {
                const QString entry = step.sliced(op.size() + 1);
                QTRY_VERIFY2_WITH_TIMEOUT(journal_.contains(entry), qPrintable(journal_.join(u" | ")), 15000);
            } else {
                QFAIL(qPrintable(u"no such step: "_s + step));
            }
        }
        QTest::qWait(100); // whatever came late would show here too
        // Keeps the Wi-Fi lines alone; others, such as "check" from a start, depend on the step
        // and not on what is tested here.
        QCOMPARE(journal_.filter(QRegularExpression(u"^(progress|disconnected|switched|address|refused)"_s)),
                 signals);
        // The table's own words: what was under way, then how it ended; nothing stays under way.
        QCOMPARE(told.filter(QRegularExpression(u"^(doing|result) "_s)), table);
        for (const QString& serial : {u"R58M"_s, u"10.0.0.5:5555"_s})
            QVERIFY(!c->activity(serial).of(ActivityKind::wifi));
        // The controller's own word on the way matches its last signal.
        if (const QStringList progress = signals.filter(u"progress "_s); !progress.isEmpty())
            QVERIFY(progress.last().endsWith(u' ' + c->wifi_progress().text));
        // Beyond the silence of the signals, this looks at the server's side: no connect, no
        // disconnect and no request to the phone arrived.
        if (steps.first() == u"stop_all"_s)
            QCOMPARE(fake_->server().count_requests("host:connect:") +
                         fake_->server().count_requests("host:disconnect:") +
                         fake_->server().device_requests("R58M").size(),
                     0);
    }

    // A send is in the table while it runs, and shutdown ends it at once without a word more.
    void a_send_is_what_its_device_does_until_shutdown() {
        host_ = std::make_unique<test::ScopedHost>(test::FAKE_TOOLS_SYSTEM);
        fake_ = std::make_unique<test::FakeTools>(*host_);
        fake_->set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s});
        fake_->install_adb();
        // The phone never answers, so the send stays under way for as long as the test needs.
        fake_->answer(u"hang-SER1"_s, "");
        make_controller(0ms);
        QSignalSpy results(controller_.get(), &LumivoController::result_finished);

        take({u"notes.txt"_s}, FilesOrigin::chosen_as_files);
        // No event loop has run since the call, so the entry must be there before take_files()
        // returns.
        QCOMPARE(journal_, QStringList{u"doing SER1 send:notes.txt"_s});
        QCOMPARE(controller_->activity(SERIAL).of(ActivityKind::send)->what, u"notes.txt"_s);
        QVERIFY(!controller_->activity(SERIAL).is_idle());
        // Waits until the transfer has reached the server, so that the shutdown meets an open
        // connection and not work still in a queue.
        QTRY_VERIFY_WITH_TIMEOUT(fake_->server().device_requests("SER1").contains("sync:"), 15000);

        controller_->stop_all();
        // The table is cleared within stop_all(), while the workers may take a moment longer to
        // end, which the next two waits allow for.
        QVERIFY(controller_->activity(SERIAL).is_idle());
        QTRY_VERIFY_WITH_TIMEOUT(controller_->has_stopped(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fake_->server().open_connections(), 0, 5000);
        QCOMPARE(results.size(), 0);
        QCOMPARE(journal_, (QStringList{u"doing SER1 send:notes.txt"_s, u"doing SER1 nothing"_s}));
        // After shutdown the refusal is a single reason, and nothing is added to the journal.
        QCOMPARE(controller_->take_files({pixel()}, {fake_->path(u"notes.txt"_s)}, FilesOrigin::dropped),
                 QStringList{u"Lumivo is closing."_s});
    }

    // The rhythm: start() polls at once, and each tick arms the next one once its refresh has ended,
    // until shutdown.
    void start_polls_at_once_and_then_on_the_interval() {
        host_ = std::make_unique<test::ScopedHost>(test::FAKE_TOOLS_SYSTEM);
        fake_ = std::make_unique<test::FakeTools>(*host_);
        fake_->install_adb();
        make_controller(50ms);
        QVERIFY(!test::ControllerParts::monitor(*controller_)->is_started());
        controller_->start();
        QVERIFY(test::ControllerParts::monitor(*controller_)->is_started());
        // Once the server lists, each tick asks whether it still runs.
        QTRY_VERIFY_WITH_TIMEOUT(fake_->server_checks() >= 3, 15000);
        // Found by its object name, which therefore must not change without this test.
        auto* timer = controller_->findChild<QTimer*>(u"pollTimer"_s);
        QVERIFY(timer && timer->isActive());
        controller_->stop_all();
        QVERIFY(!timer->isActive());
        // A start after shutdown must not wind the timer up again.
        controller_->start();
        QVERIFY(!timer->isActive());
    }

    // A refresh that takes longer than the interval (here: a tool found, and the loop held meanwhile)
    // is not followed by a tick inside it: the next one is armed once it has ended, and comes then.
    void the_next_tick_is_armed_once_a_refresh_has_ended() {
        host_ = std::make_unique<test::ScopedHost>(test::FAKE_TOOLS_SYSTEM);
        fake_ = std::make_unique<test::FakeTools>(*host_);
        make_controller(20ms);
        auto* timer = controller_->findChild<QTimer*>(u"pollTimer"_s);
        QVERIFY(timer);
        // Counts ticks from outside, whatever a tick does.
        QSignalSpy ticks(timer, &QTimer::timeout);
        // -1 means that the handler below has not finished yet; 0 is the result hoped for.
        qsizetype ticks_inside = -1;
        // Said from inside the tick that finds adb.
        connect(controller_.get(), &LumivoController::tools_changed, this, [&] {
            // The handler runs inside the refresh that sends the signal, and qWait() turns the
            // event loop there, so a timer already armed would tick about ten times.
            const qsizetype before = ticks.size();
            QTest::qWait(200); // ten intervals, with the loop running
            ticks_inside = ticks.size() - before;
        });
        controller_->start();
        // Lets two ticks pass first, so that adb is found by a tick and not by the poll that
        // start() makes.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 15000);
        fake_->install_adb();
        QTRY_VERIFY_WITH_TIMEOUT(ticks_inside >= 0, 15000);
        QCOMPARE(ticks_inside, 0);
        const qsizetype after = ticks.size();
        // Two more ticks show that the rhythm goes on after the long refresh: one to come back,
        // one armed by that tick.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= after + 2, 15000);
    }
};

QTEST_GUILESS_MAIN(TestController)
#include "tst_controller.moc"
