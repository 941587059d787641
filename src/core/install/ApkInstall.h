#pragma once

#include "core/install/BundleContents.h"
#include "core/install/DeviceUpload.h"
#include "core/install/InstallProtocol.h"
#include "core/install/SplitChoice.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivo {

class AdbExchange;
struct AdbResult;

// How one install ended.
struct InstallResult {
    enum class Problem {
        none,            // installed
        rejected_file,   // a file was refused before anything was sent (apk_refusal's reason)
        no_server,       // no adb server answered
        device_missing,  // the server does not know the device (unplugged, or not yet allowed)
        device_refused,  // the device refused the install service itself
        file_changed,    // a file vanished, or changed its size, after it was checked
        connection_lost, // the connection ended before the device answered (unplugged mid-install)
        result_unknown,  // the connection ended after the whole app was sent, before the verdict
        timed_out,       // nothing moved for too long
        cancelled,       // cancel() was called
        package_manager, // the package manager refused the app: `code`, `message`
    };
    bool success = false;
    Problem problem = Problem::none;
    QString code;        // the package manager's code (INSTALL_FAILED_...), when it gave one
    QString message;     // what adb or the device said, as it said it (on one line)
    QString explanation; // one plain sentence for the user; empty for a package-manager code we do not know
};

// Installs one APK, or the APKs of one app split into several, on one device through the adb server's
// own protocol, on the event loop of the thread that owns it: no `adb` process, no thread, no file read
// whole. The device's features choose the way (see InstallRoute); every way replaces an installed app
// and none allows a downgrade.
//
// It ends once, with `finished` (never from within start() or cancel()); it may be deleted at any time,
// which drops whatever is under way without a signal.
class ApkInstall : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds step{
            15000}; // a question that moves no file: features, a session, a cleanup
        std::chrono::milliseconds stalled{30000};  // no byte moves while a file is being sent
        std::chrono::milliseconds verdict{300000}; // the package manager's answer once a whole app is there
    };

    // `files`: one APK, or every APK of one app (base and splits), in any order.
    ApkInstall(quint16 port, const QString& serial, const QStringList& files, QObject* parent = nullptr);
    ApkInstall(quint16 port, const QString& serial, const QStringList& files, const Timing& timing,
               QObject* parent = nullptr);
    ~ApkInstall() override;

    // The manifests of `files`, when the caller has read them (before start()): the device's API level
    // is asked first, and an app that needs a newer one is refused before anything is sent.
    void set_checked_apps(const QList<ApkFacts>& facts);
    // The same for a bundle among the files: start() takes its contents as read, not reading it again.
    void set_checked_bundle(const BundleContents& contents);

    // Checks the files and starts; later calls do nothing. A bundle (.apks, .xapk, .apkm) comes alone:
    // the device's API level, ABIs, language and density choose its parts, which go in one session,
    // and an .xapk's expansion files follow to /sdcard/Android/obb/PACKAGE/.
    void start();
    // Ends the install: the connection under way is closed, and a session already created on the device,
    // or a copy already pushed to it, is removed as a last step (best effort, within Timing::step).
    // A session being created is waited for (within Timing::step), so that it can be abandoned too.
    // `finished` then says `cancelled`. Does nothing once finished.
    void cancel();

    QString serial() const { return serial_; }
    QStringList files() const { return files_; }
    // The bytes of every file together, once start() has checked them (0 before).
    qint64 total() const { return total_; }
    bool is_running() const { return started_ && !finished_; }

Q_SIGNALS:
    // Bytes of the files that have left for the device, of `total`; it only grows, and reaches `total`
    // once everything has been sent.
    void progress(qint64 sent, qint64 total);
    void finished(const lumivo::InstallResult& result);

private:
    using Step = std::function<void(const AdbResult&)>;
    // What the connection under way does.
    enum class Stage {
        other,   // the features, or nothing yet
        create,  // install-create: its answer names the session
        send,    // a file goes out (a push, an install-write)
        verdict, // the package manager decides: a streamed install, install-commit, pm install
        cleanup, // install-abandon, rm
    };

    void begin();
    void on_features(const AdbResult& result);
    void ask_profile();
    void on_profile();
    void send();
    void push_obbs(const QByteArray& answer);
    void install_single();
    void push_legacy();
    void install_pushed();
    void create_session();
    void write_next();
    void commit();
    void upload(Stage stage, DeviceUpload::Setup setup,
                std::function<void(const DeviceUpload::Result&)> next);
    void ask(const QByteArray& service, std::chrono::milliseconds timeout, Step next);
    void on_progress(qint64 sent_of_file);
    // Ends with `result`, after the cleanup (abandon a session, remove a pushed copy) the state calls for.
    void fail(InstallResult result);
    void end_with_answer(const QByteArray& answer);
    void finish(InstallResult result);
    void cleanup_then(std::function<void()> next);
    InstallResult from_upload(const DeviceUpload::Result& result) const;
    InstallResult from_exchange(const AdbResult& result) const;
    DeviceUpload::Setup setup_for(qsizetype index) const;

    quint16 port_;
    QString serial_;
    QStringList files_;
    Timing timing_;
    // What goes to the device: a file, or an entry of a bundle.
    struct Part {
        QString file;
        QString entry;
        qint64 size = 0;
    };
    QList<Part> parts_;
    QList<ApkFacts> facts_;
    std::optional<BundleContents> bundle_;
    QList<BundleContents::Obb> obbs_;
    qsizetype next_obb_ = 0;
    QList<QByteArray> answers_; // the device's answers to the profile's questions, in order
    QString summary_;           // of a bundle's split choice, for the result
    qint64 total_ = 0;
    qint64 done_bytes_ = 0; // of the files already sent whole
    qint64 reported_ = -1;
    InstallRoute route_ = InstallRoute::cmd;
    std::optional<QByteArray> session_; // created on the device, and neither committed nor abandoned
    std::optional<QByteArray> pushed_;  // a copy on the device (or on its way there) to remove
    Stage stage_ = Stage::other;
    qsizetype next_file_ = 0;
    DeviceUpload* upload_ = nullptr;
    AdbExchange* exchange_ = nullptr;
    bool started_ = false;
    bool cleaning_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::InstallResult)
