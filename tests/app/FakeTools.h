#pragma once

#include "support/TestHost.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace lumivo::test {

// Fake adb and scrcpy placed where a "Darwin" host looks for them: small wrappers around the
// fixtures that read their answers from this object's folder, so a test never changes the
// program's own environment.
class FakeTools {
public:
    explicit FakeTools(ScopedHost& host);

    void install_adb();
    // `plan_json` is the fake scrcpy's plan (see the fixture); it may be changed between clicks.
    void install_scrcpy(const QString& plan_json = QStringLiteral("[]"));
    // A scrcpy whose interpreter does not exist: found, executable, but cannot start.
    void install_broken_scrcpy();
    void set_scrcpy_plan(const QString& plan_json);

    // One adb answer: the arguments joined with "_" name the file (see the fake adb fixture).
    void answer(const QString& key, const QByteArray& output);
    // A device in state "device" with its model, maker, version, size and battery.
    void add_device_answers(const QString& serial, const QString& model, int battery);
    void set_listing(const QStringList& device_lines);

    QString adb_log() const;
    int listing_runs() const;
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Creates a marker file that a fake scrcpy's plan may wait for.
    void touch(const QString& name) const;

private:
    ScopedHost& host_;
    QTemporaryDir dir_;
};

} // namespace lumivo::test
