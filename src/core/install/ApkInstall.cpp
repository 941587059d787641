#include "core/install/ApkInstall.h"

#include "core/adb/AdbExchange.h"
#include "core/install/ApkFiles.h"
#include "core/install/InstallGrouping.h"
#include "core/tools/LogCategories.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <utility>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;
using Problem = InstallResult::Problem;
using Outcome = DeviceUpload::Result::Outcome;

InstallResult failure(Problem problem, const QString& message, const QString& explanation) {
    InstallResult result;
    result.problem = problem;
    result.message = message.simplified();
    result.explanation = explanation;
    return result;
}

const QString NO_SERVER = u"Lumivo cannot reach the adb server; it may have stopped."_s;
const QString DEVICE_MISSING =
    u"The device is no longer available: check that it is plugged in and allows USB debugging."_s;
const QString CONNECTION_LOST =
    u"The connection to the device was lost before the install finished; was it unplugged?"_s;
const QString TIMED_OUT = u"The device stopped responding during the install."_s;
// The adb server stopped, or the device went, while its package manager was deciding: it may have
// installed the app all the same.
const QString RESULT_UNKNOWN =
    u"The connection ended after the whole app was sent, before the device answered, so whether it was "
    u"installed is unknown: look for the app on the device (Settings, Apps), and install it again if it "
    u"is not there."_s;

InstallResult cancelled() {
    return failure(Problem::cancelled, u"cancelled"_s, u"The install was cancelled."_s);
}

} // namespace

ApkInstall::ApkInstall(quint16 port, const QString& serial, const QStringList& files, QObject* parent)
    : ApkInstall(port, serial, files, Timing{}, parent) {}

ApkInstall::ApkInstall(quint16 port, const QString& serial, const QStringList& files, const Timing& timing,
                       QObject* parent)
    : QObject(parent), port_(port), serial_(serial), files_(files), timing_(timing) {}

ApkInstall::~ApkInstall() {
    // Children, but ended first, so that no answer arrives while this object is half gone.
    if (upload_)
        upload_->abort();
    if (exchange_)
        exchange_->abandon();
}

void ApkInstall::start() {
    if (started_)
        return;
    started_ = true;
    std::optional<BundleContents> checked = std::exchange(bundle_, std::nullopt);
    std::optional<InstallResult> refused;
    if (files_.isEmpty())
        refused = failure(Problem::rejected_file, u"no file"_s, u"There is no APK to install."_s);
    for (const QString& file : std::as_const(files_)) {
        if (refused)
            break;
        if (const std::optional<QString> reason = apk_refusal(file)) {
            refused = failure(Problem::rejected_file, *reason, *reason);
            break;
        }
        if (is_bundle_name(file)) {
            // A bundle is an app of its own; which of its parts go is known once the device has said
            // what it is.
            BundleContents contents =
                checked && checked->file == file ? std::move(*checked) : inspect_bundle(file);
            if (!contents.ok() || files_.size() > 1) {
                const QString why = contents.ok()
                                        ? u"A bundle is installed on its own, not with other files."_s
                                        : contents.refusal;
                refused = failure(Problem::rejected_file, why, why);
                break;
            }
            bundle_ = std::move(contents);
            continue;
        }
        parts_.append({file, {}, QFileInfo(file).size()});
        total_ += parts_.last().size;
    }
    // Nothing is signalled from within start(): a caller connects and starts in any order.
    QTimer::singleShot(0, this, [this, refused] {
        if (finished_ || cleaning_)
            return;
        if (refused)
            finish(*refused);
        else
            begin();
    });
}

void ApkInstall::cancel() {
    if (finished_ || cleaning_)
        return;
    started_ = true;
    cleaning_ = true; // from here on only the cleanup runs, and then `finished`
    cancelled_ = true;
    // The device makes the session whether or not its number reaches us, and only the number lets it
    // be abandoned: the answer (a matter of milliseconds) is waited for, then the cleanup runs.
    if (stage_ == Stage::create && upload_)
        return;
    if (upload_) {
        upload_->abort();
        upload_->deleteLater();
        upload_ = nullptr;
    }
    if (exchange_) {
        exchange_->abandon();
        exchange_ = nullptr;
    }
    QTimer::singleShot(0, this, [this] { cleanup_then([this] { finish(cancelled()); }); });
}

void ApkInstall::begin() {
    // The features say which way the device takes an install; the same question tells whether the
    // server knows the device at all.
    exchange_ = AdbExchange::start(this, port_, {"host-serial:" + serial_.toUtf8() + ":features"},
                                   AdbExchange::Reply::frame, timing_.step, [this](const AdbResult& result) {
                                       exchange_ = nullptr;
                                       on_features(result);
                                   });
}

void ApkInstall::on_features(const AdbResult& result) {
    if (!result.ok()) {
        fail(from_exchange(result));
        return;
    }
    route_ = install_route(result.payload);
    if (bundle_ || !facts_.isEmpty())
        ask_profile();
    else
        send();
}

void ApkInstall::send() {
    if (bundle_ || parts_.size() > 1)
        create_session();
    else if (route_ == InstallRoute::legacy)
        push_legacy();
    else
        install_single();
}

DeviceUpload::Setup ApkInstall::setup_for(qsizetype index) const {
    DeviceUpload::Setup setup;
    setup.port = port_;
    setup.serial = serial_.toUtf8();
    setup.stalled = timing_.stalled;
    setup.verdict = timing_.verdict;
    if (index >= 0) {
        setup.file = parts_.at(index).file;
        setup.entry = parts_.at(index).entry;
        setup.size = parts_.at(index).size;
    }
    return setup;
}

void ApkInstall::install_single() {
    DeviceUpload::Setup setup = setup_for(0);
    setup.service = single_install_service(route_, setup.size);
    upload(Stage::verdict, setup, [this](const DeviceUpload::Result& result) {
        if (result.outcome == Outcome::answered)
            end_with_answer(result.answer);
        else
            fail(from_upload(result));
    });
}

void ApkInstall::push_legacy() {
    DeviceUpload::Setup setup = setup_for(0);
    setup.service = "sync:";
    setup.framing = DeviceUpload::Framing::sync;
    // A name of ours, so that nothing of the user's file name reaches the device's shell, and unique,
    // so that two installs (two copies of Lumivo, say) never share a copy.
    setup.remote_path = legacy_remote_path(QRandomGenerator::global()->generate64());
    setup.mtime = static_cast<quint32>(QFileInfo(setup.file).lastModified().toSecsSinceEpoch());
    pushed_ = setup.remote_path;
    upload(Stage::send, setup, [this](const DeviceUpload::Result& result) {
        if (result.outcome == Outcome::answered)
            install_pushed();
        else
            fail(from_upload(result));
    });
}

void ApkInstall::install_pushed() {
    DeviceUpload::Setup setup = setup_for(-1);
    setup.service = legacy_install_command(*pushed_);
    upload(Stage::verdict, setup, [this](const DeviceUpload::Result& result) {
        if (result.outcome != Outcome::answered) {
            fail(from_upload(result));
            return;
        }
        const QByteArray answer = result.answer;
        cleanup_then([this, answer] { end_with_answer(answer); });
    });
}

void ApkInstall::create_session() {
    DeviceUpload::Setup setup = setup_for(-1);
    // The session holds the APKs alone: expansion files go to shared storage once it is committed.
    qint64 apk_bytes = 0;
    for (const Part& part : std::as_const(parts_))
        apk_bytes += part.size;
    setup.service = install_create_service(route_, apk_bytes);
    setup.verdict = timing_.step;
    upload(Stage::create, setup, [this](const DeviceUpload::Result& result) {
        if (cancelled_) {
            if (result.outcome == Outcome::answered)
                session_ = parse_session_id(result.answer);
            cleanup_then([this] { finish(cancelled()); });
            return;
        }
        if (result.outcome != Outcome::answered) {
            fail(from_upload(result));
            return;
        }
        if (const std::optional<QByteArray> id = parse_session_id(result.answer)) {
            session_ = *id;
            write_next();
        } else {
            end_with_answer(result.answer);
        }
    });
}

void ApkInstall::write_next() {
    if (next_file_ == parts_.size()) {
        commit();
        return;
    }
    DeviceUpload::Setup setup = setup_for(next_file_);
    const Part& part = parts_.at(next_file_);
    setup.service = install_write_service(
        route_, setup.size, *session_,
        session_file_name(static_cast<int>(next_file_), part.entry.isEmpty() ? part.file : part.entry));
    setup.verdict = timing_.step;
    upload(Stage::send, setup, [this](const DeviceUpload::Result& result) {
        if (result.outcome != Outcome::answered) {
            fail(from_upload(result));
            return;
        }
        if (!parse_install_answer(result.answer).success) {
            end_with_answer(result.answer);
            return;
        }
        done_bytes_ += parts_.at(next_file_).size;
        ++next_file_;
        write_next();
    });
}

void ApkInstall::commit() {
    DeviceUpload::Setup setup = setup_for(-1);
    setup.service = install_commit_service(route_, *session_);
    upload(Stage::verdict, setup, [this](const DeviceUpload::Result& result) {
        if (result.outcome != Outcome::answered) {
            fail(from_upload(result)); // the session may live on: abandon it
            return;
        }
        session_.reset(); // answered: the package manager has ended the session, whatever its verdict
        if (parse_install_answer(result.answer).success && !obbs_.isEmpty())
            push_obbs(result.answer);
        else
            end_with_answer(result.answer);
    });
}

void ApkInstall::upload(Stage stage, DeviceUpload::Setup setup,
                        std::function<void(const DeviceUpload::Result&)> next) {
    stage_ = stage;
    upload_ = new DeviceUpload(setup, this);
    connect(upload_, &DeviceUpload::progress, this, &ApkInstall::on_progress);
    connect(upload_, &DeviceUpload::done, this, [this, next](const DeviceUpload::Result& result) {
        upload_->deleteLater();
        upload_ = nullptr;
        next(result);
    });
    upload_->start();
}

void ApkInstall::on_progress(qint64 sent_of_file) {
    const qint64 sent = done_bytes_ + sent_of_file;
    if (sent <= reported_)
        return;
    reported_ = sent;
    Q_EMIT progress(sent, total_);
}

void ApkInstall::end_with_answer(const QByteArray& answer) {
    const InstallAnswer parsed = parse_install_answer(answer);
    if (!parsed.success && session_) {
        // A refused write leaves the session open on the device.
        InstallResult result =
            failure(Problem::package_manager, parsed.message, install_failure_explanation(parsed.code));
        result.code = parsed.code;
        fail(result);
        return;
    }
    InstallResult result;
    result.success = parsed.success;
    result.problem = parsed.success ? Problem::none : Problem::package_manager;
    result.code = parsed.code;
    result.message = parsed.message;
    result.explanation = parsed.success ? u"Installed."_s : install_failure_explanation(parsed.code);
    if (parsed.success && !summary_.isEmpty())
        result.explanation = u"Installed: %1."_s.arg(summary_);
    if (!parsed.success && parsed.code.isEmpty() && parsed.message.isEmpty())
        result.explanation = u"The device refused the app without saying why."_s;
    finish(result);
}

void ApkInstall::fail(InstallResult result) {
    cleaning_ = true;
    cleanup_then([this, result] { finish(result); });
}

void ApkInstall::cleanup_then(std::function<void()> next) {
    cleaning_ = true;
    DeviceUpload::Setup setup = setup_for(-1);
    setup.stalled = timing_.step;
    setup.verdict = timing_.step;
    if (session_) {
        setup.service = install_abandon_service(route_, *session_);
        session_.reset();
    } else if (pushed_) {
        setup.service = legacy_remove_command(*pushed_);
        pushed_.reset();
    } else {
        next();
        return;
    }
    // Best effort: whatever the answer, the cleanup goes on and the install ends.
    upload(Stage::cleanup, setup, [this, next](const DeviceUpload::Result&) { cleanup_then(next); });
}

void ApkInstall::finish(InstallResult result) {
    if (finished_)
        return;
    finished_ = true;
    Q_EMIT finished(result);
}

InstallResult ApkInstall::from_upload(const DeviceUpload::Result& result) const {
    switch (result.outcome) {
    case Outcome::answered:
        break;
    case Outcome::no_server:
        return failure(Problem::no_server, result.message, NO_SERVER);
    case Outcome::device_missing:
        return failure(Problem::device_missing, result.message, DEVICE_MISSING);
    case Outcome::service_refused:
        return failure(Problem::device_refused, result.message,
                       u"The device refused the install: its Android version may not offer this way."_s);
    case Outcome::sync_failed:
        return failure(Problem::device_refused, result.message,
                       u"The device could not store the APK for installing it."_s);
    case Outcome::file_changed: {
        const Part part = parts_.value(next_file_);
        const QString name = QFileInfo(part.entry.isEmpty() ? part.file : part.entry).fileName();
        return failure(Problem::file_changed, result.message,
                       u"%1 changed while it was being sent; wait until it is completely written, then "
                       u"try again."_s.arg(name));
    }
    case Outcome::connection_lost:
        if (stage_ == Stage::verdict && result.all_sent)
            return failure(Problem::result_unknown, result.message, RESULT_UNKNOWN);
        return failure(Problem::connection_lost, result.message, CONNECTION_LOST);
    case Outcome::server_stopped:
        if (stage_ == Stage::verdict && result.all_sent)
            return failure(Problem::result_unknown, result.message,
                           u"The adb server stopped after the whole app was sent, before the device "
                           u"answered, so whether it was installed is unknown: start the server again, then "
                           u"look for the app on the device."_s);
        return failure(Problem::no_server, result.message,
                       u"The adb server stopped during the install: start it again, then try again."_s);
    case Outcome::timed_out:
        return failure(Problem::timed_out, result.message, TIMED_OUT);
    }
    return failure(Problem::connection_lost, result.message, CONNECTION_LOST);
}

InstallResult ApkInstall::from_exchange(const AdbResult& result) const {
    switch (result.outcome) {
    case AdbResult::Outcome::ok:
        break;
    case AdbResult::Outcome::no_server:
        return failure(Problem::no_server, result.message, NO_SERVER);
    case AdbResult::Outcome::failed:
        return failure(Problem::device_missing, result.message, DEVICE_MISSING);
    case AdbResult::Outcome::timed_out:
        return failure(Problem::timed_out, result.message, TIMED_OUT);
    case AdbResult::Outcome::broken:
        return failure(Problem::connection_lost, result.message, CONNECTION_LOST);
    }
    return failure(Problem::connection_lost, result.message, CONNECTION_LOST);
}

} // namespace lumivo

namespace lumivo {

void ApkInstall::set_checked_apps(const QList<ApkFacts>& facts) {
    facts_ = facts;
}

void ApkInstall::set_checked_bundle(const BundleContents& contents) {
    bundle_ = contents;
}

void ApkInstall::ask_profile() {
    // What the split choice needs; for APKs the caller has read, the API level alone.
    static const QList<QByteArray> QUESTIONS{"getprop ro.build.version.sdk", "getprop ro.product.cpu.abilist",
                                             "getprop persist.sys.locale", "getprop ro.product.locale",
                                             "wm density"};
    const qsizetype wanted = bundle_ ? QUESTIONS.size() : 1;
    if (answers_.size() == wanted) {
        on_profile();
        return;
    }
    const QByteArray question = QUESTIONS.at(answers_.size());
    exchange_ =
        AdbExchange::start(this, port_, {"host:transport:" + serial_.toUtf8(), "shell:" + question},
                           AdbExchange::Reply::until_close, timing_.step, [this](const AdbResult& result) {
                               exchange_ = nullptr;
                               if (!result.ok()) {
                                   fail(from_exchange(result));
                                   return;
                               }
                               answers_.append(result.payload);
                               ask_profile();
                           });
}

void ApkInstall::on_profile() {
    DeviceProfile device;
    device.sdk = parse_sdk(answers_.value(0));
    device.abis = parse_abi_list(answers_.value(1));
    device.language = parse_language(answers_.value(2), answers_.value(3));
    device.density = parse_wm_density(answers_.value(4));
    if (!bundle_) {
        if (const std::optional<QString> why = sdk_refusal(facts_, device.sdk)) {
            fail(failure(Problem::rejected_file, *why, *why));
            return;
        }
        send();
        return;
    }
    const SplitChoice choice = choose_splits(bundle_->apks, device);
    qCDebug(install_log).noquote() << "bundle" << bundle_->file << "for" << serial_ << "( API" << device.sdk
                                   << device.abis.join(u',') << device.density << "dpi" << device.language
                                   << "):" << (choice.ok() ? choice.summary() : choice.refusal);
    for (const QString& line : choice.reasons)
        qCDebug(install_log).noquote() << "  " << line;
    if (!choice.ok()) {
        fail(failure(Problem::rejected_file, choice.refusal, choice.refusal));
        return;
    }
    summary_ = choice.summary();
    parts_.clear();
    total_ = 0;
    for (const ApkFacts& part : choice.chosen) {
        parts_.append({part.file, part.entry, part.size});
        total_ += part.size;
    }
    obbs_ = bundle_->obbs;
    for (const BundleContents::Obb& obb : std::as_const(obbs_))
        total_ += obb.size;
    send();
}

void ApkInstall::push_obbs(const QByteArray& answer) {
    if (next_obb_ == obbs_.size()) {
        end_with_answer(answer);
        return;
    }
    const BundleContents::Obb& obb = obbs_.at(next_obb_);
    DeviceUpload::Setup setup = setup_for(-1);
    setup.file = bundle_->file;
    setup.entry = obb.entry;
    setup.size = obb.size;
    setup.service = "sync:";
    setup.framing = DeviceUpload::Framing::sync;
    // The package is a checked dotted name, and the file's name the entry's last path segment.
    setup.remote_path = (u"/sdcard/Android/obb/"_s + bundle_->package + u'/' + obb.name).toUtf8();
    setup.mtime = static_cast<quint32>(QFileInfo(bundle_->file).lastModified().toSecsSinceEpoch());
    upload(Stage::send, setup, [this, answer, name = obb.name](const DeviceUpload::Result& result) {
        if (result.outcome != Outcome::answered) {
            InstallResult failed = from_upload(result);
            failed.explanation =
                u"The app was installed, but its expansion file %1 could not be copied to the "
                u"device: %2"_s.arg(name, failed.explanation);
            finish(failed);
            return;
        }
        done_bytes_ += obbs_.at(next_obb_).size;
        ++next_obb_;
        push_obbs(answer);
    });
}

} // namespace lumivo
