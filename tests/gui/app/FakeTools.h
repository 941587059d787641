#pragma once

#include "FakeAdbServer.h"
#include "support/TestHost.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lumivo::test {

// The system whose tool layout the fakes take: the real one on Windows, "Darwin" elsewhere (whose
// POSIX layout this machine can run).
#ifdef Q_OS_WIN
inline const QString FAKE_TOOLS_SYSTEM = QStringLiteral("Windows");
#else
inline const QString FAKE_TOOLS_SYSTEM = QStringLiteral("Darwin");
#endif

// Fake adb and scrcpy (tests/fixtures/fake-tools) copied to where a FAKE_TOOLS_SYSTEM host looks for
// them, each with a settings file beside it that points at this object's folder, and a fake adb
// server (tests/fixtures/fake-adb-server) that answers from the same folder on a free port, which
// ANDROID_ADB_SERVER_PORT names for as long as this object lives.
class FakeTools {
public:
    explicit FakeTools(ScopedHost& host);
    ~FakeTools();

    void install_adb();
    // `plan_json` is the fake scrcpy's plan (see the fixture); it may be changed between clicks.
    void install_scrcpy(const QString& plan_json = QStringLiteral("[]"));
    // A scrcpy that is found and executable but cannot start (no valid program inside).
    void install_broken_scrcpy();
    void set_scrcpy_plan(const QString& plan_json);

    // One adb answer: the arguments joined with "_" name the file (see the fake adb fixture).
    void answer(const QString& key, const QByteArray& output);
    // A device in state "device" with its model, maker, version, size and battery.
    void add_device_answers(const QString& serial, const QString& model, int battery);
    void set_listing(const QStringList& device_lines);

    // What the fake adb command was asked (its runs: "start-server" and nothing else, normally).
    QString adb_log() const;
    FakeAdbServer& server() { return *server_; }
    // Times the server was asked for its list, which also says whether it still runs: once per poll
    // while a list is followed.
    int server_checks() const { return server_->count_requests("host:devices-l"); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Where the program finds "adb" or "scrcpy".
    QString tool_path(const QString& tool) const;
    // Creates a marker file that a fake scrcpy's plan may wait for.
    void touch(const QString& name) const;

private:
    void install(const QString& fake, const QString& tool, const QByteArray& settings);

    ScopedHost& host_;
    QTemporaryDir dir_;
    std::unique_ptr<FakeAdbServer> server_;
    QByteArray previous_port_;
    bool had_port_ = false;
};

} // namespace lumivo::test
