#include "core/adb/AdbClientChild.h"

#include "core/tools/LogCategories.h"
#include "core/tools/WindowsCommandLine.h"

#include <QProcess>
#include <QTimer>

namespace lumivo {

void AdbClientRun::start(const QString& adb, const QStringList& arguments, std::chrono::milliseconds bound,
                         bool capture) {
    if (child_)
        return;
    child_ = std::make_unique<Child>();
    auto* process = new QProcess(this);
    child_->process = process;
    process->setProgram(adb);
    process->setArguments(arguments);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!capture)
        process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // QProcess writes the command line and keeps our environment; the setup adds its flags.
    ProcessSetup setup;
    setup.arguments = QStringList{adb} + arguments;
    const auto flags =
        static_cast<decltype(QProcess::CreateProcessArguments::flags)>(windows_start(setup).creation_flags);
    process->setCreateProcessArgumentsModifier(
        [flags](QProcess::CreateProcessArguments* args) { args->flags |= flags; });
    connect(process, &QProcess::finished, this, [this] { end(true, true); });
    connect(process, &QProcess::errorOccurred, this, [this, process, adb](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCDebug(devices_log) << "adb could not start:" << adb << process->errorString();
            end(false, true);
        }
    });
    bound_->start(bound);
    // QProcess makes the child's pipe ends inheritable while it starts it. Every child of ours starts
    // on this thread, so no other start can pick them up meanwhile.
    process->start(capture ? QIODevice::ReadOnly : QIODevice::NotOpen);
}

void AdbClientRun::end(bool exited, bool report) {
    std::unique_ptr<Child> child = std::move(child_);
    if (!child)
        return;
    bound_->stop();
    child->process->disconnect(this);
    const QByteArray output = exited ? child->process->readAllStandardOutput() : QByteArray();
    if (child->process->state() != QProcess::NotRunning)
        child->process->kill();
    // QProcess would wait for the child in its destructor; a killed client is left to the system.
    child->process->setParent(nullptr);
    child->process->deleteLater();
    if (report)
        Q_EMIT finished(exited, output);
}

} // namespace lumivo
