/*
 * Sets up a fake adb and scrcpy on disk, together with a server that stands in for adb's own. All
 * of them work from files in one temporary folder: answer() writes a file per request,
 * set_listing() and add_device_answers() build on it, and install() copies a program to where the
 * host looks and puts a settings file beside it that names those files. The constructor points
 * ANDROID_ADB_SERVER_PORT at the server and the destructor puts the earlier value back, so the
 * object has to exist before the program under test looks the port up.
 */
#include "FakeTools.h"

#include <QFile>
#include <QSaveFile>

namespace lumivo::test {

using namespace Qt::StringLiterals;

FakeTools::FakeTools(ScopedHost& host) : host_(host) {
    QDir(dir_.path()).mkdir(u"adb"_s);
    // An empty list is on file before the server starts, so a request that comes before the first
    // set_listing() finds no devices rather than no answer file.
    set_listing({});
    server_ = std::make_unique<FakeAdbServer>(path(u"adb"_s));
    if (!server_->listen())
        qFatal("the fake adb server cannot listen");
    // qgetenv() gives an empty array both for an unset variable and for an empty one; the flag
    // lets the destructor tell them apart.
    had_port_ = qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT");
    previous_port_ = qgetenv("ANDROID_ADB_SERVER_PORT");
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server_->port()));
}

FakeTools::~FakeTools() {
    if (had_port_)
        qputenv("ANDROID_ADB_SERVER_PORT", previous_port_);
    else
        qunsetenv("ANDROID_ADB_SERVER_PORT");
}

QString FakeTools::tool_path(const QString& tool) const {
    // On Windows both tools share one folder. In the other layout they are apart: "adb" gives
    // tools/macos/platform-tools/adb, "scrcpy" gives tools/macos/scrcpy/scrcpy.
    if (host().is_windows())
        return host_.path({u"tools"_s, u"windows"_s, u"scrcpy"_s, tool + u".exe"_s});
    return host_.path({u"tools"_s, u"macos"_s, tool == u"adb" ? u"platform-tools"_s : u"scrcpy"_s, tool});
}

void FakeTools::install(const QString& fake, const QString& tool, const QByteArray& settings) {
    const QString target = tool_path(tool);
    QDir().mkpath(host().dir_part(target));
    // QFile::copy() refuses to overwrite, so a second install of the same tool needs the old one
    // gone.
    QFile::remove(target);
    if (!QFile::copy(fake, target))
        qFatal("cannot copy %s to %s", qPrintable(fake), qPrintable(target));
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    QString settings_path = target;
    // The settings file drops the suffix: scrcpy.exe is paired with scrcpy.cfg, as plain scrcpy
    // is.
    if (settings_path.endsWith(u".exe"))
        settings_path.chop(4);
    ScopedHost::make_file(settings_path + u".cfg"_s, settings);
}

void FakeTools::install_adb() {
    install(QStringLiteral(LUMIVO_FAKE_ADB), u"adb"_s,
            "FAKE_ADB_DIR=" + path(u"adb"_s).toUtf8() + "\nFAKE_ADB_LOG=" + path(u"adb.log"_s).toUtf8() +
                "\n");
}

void FakeTools::install_scrcpy(const QString& plan_json) {
    // The plan goes first: once the program is in place it may be found and started at any moment.
    set_scrcpy_plan(plan_json);
    install(QStringLiteral(LUMIVO_FAKE_SCRCPY), u"scrcpy"_s,
            "FAKE_SCRCPY_PLAN_FILE=" + path(u"plan.json"_s).toUtf8() + "\n");
}

void FakeTools::install_broken_scrcpy() {
    // On POSIX an interpreter that does not exist; on Windows no executable image at all.
    ScopedHost::make_file(tool_path(u"scrcpy"_s), "#!/nonexistent/interpreter\n", 0755);
}

void FakeTools::set_scrcpy_plan(const QString& plan_json) {
    QSaveFile f(path(u"plan.json"_s));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the scrcpy plan");
    f.write(plan_json.toUtf8());
    f.commit();
}

void FakeTools::answer(const QString& key, const QByteArray& output) {
    // Replaced whole, so that an adb run in flight never reads half a file.
    QSaveFile f(path(u"adb/"_s + FakeAdbServer::file_name(key)));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write an adb answer");
    f.write(output);
    f.commit();
}

void FakeTools::add_device_answers(const QString& serial, const QString& model, int battery) {
    // For SER1 the size answer is thus kept under the key "-s_SER1_shell_wm_size".
    const QString prefix = u"-s_"_s + serial + u"_shell_"_s;
    answer(prefix + u"getprop_ro.product.model"_s, model.toUtf8() + "\n");
    answer(prefix + u"getprop_ro.product.manufacturer"_s, "Google\n");
    answer(prefix + u"getprop_ro.build.version.release"_s, "14\n");
    answer(prefix + u"wm_size"_s, "Physical size: 1080x2400\n");
    answer(prefix + u"dumpsys_battery"_s,
           "Current Battery Service state:\n  level: " + QByteArray::number(battery) + "\n");
}

void FakeTools::set_listing(const QStringList& device_lines) {
    QByteArray lines;
    for (const QString& line : device_lines)
        lines += line.toUtf8() + "\n";
    answer(u"devices_-l"_s, FakeAdbServer::devices_output(lines));
}

QString FakeTools::adb_log() const {
    QFile f(path(u"adb.log"_s));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void FakeTools::touch(const QString& name) const {
    ScopedHost::make_file(path(name));
}

} // namespace lumivo::test
