#pragma once

#include "core/mirror/MirrorReport.h"
#include "core/tools/ProcessSetup.h"
#include "core/tools/ToolEnvironment.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QTimer;

namespace lumivo {

class JobProcess;

// What a click hands its mirror, as copies taken at the click.
struct LaunchInputs {
    QString serial;
    QString model; // the record's model, or its serial when it has none
    QString scrcpy_path;
    Environment env; // the tool environment: the child's whole environment
};

// How scrcpy starts for one device: its argument list (no shell, so nothing in a serial or model is
// special) and the tool environment, without a console window.
ProcessSetup mirror_setup(const LaunchInputs& inputs);

// One scrcpy for one device, on the event loop: it reports what scrcpy says about the APKs it installs
// and the errors it reports, and its end, through reported(); `ended` always comes last, once the
// output has ended and scrcpy has exited.
class Mirror : public QObject {
    Q_OBJECT
public:
    // How long a stopped mirror has to end by itself before it is ended.
    static constexpr std::chrono::milliseconds STOP_GRACE{3000};

    Mirror(LaunchInputs inputs, QObject* parent = nullptr);

    // Starts scrcpy. When it cannot start, `error` and then `ended` are reported before it returns.
    bool start();
    // Asks scrcpy and what it started to end; whatever is still there after `grace` is ended, as long
    // as the event loop runs (at exit nobody waits for it).
    void stop(std::chrono::milliseconds grace = STOP_GRACE);

    const QString& serial() const { return inputs_.serial; }
    // scrcpy has exited (its output may still be held by what it started).
    bool has_exited() const;
    bool has_ended() const { return ended_; }
    // The process, while there is one; for tests.
    const JobProcess* process() const { return process_; }

Q_SIGNALS:
    void reported(const MirrorReport& report);

private:
    void report(MirrorEvent event, const QString& message = QString());
    void on_line(const QString& line);
    void on_finished();

    LaunchInputs inputs_;
    JobProcess* process_ = nullptr;
    QTimer* grace_ = nullptr;
    bool ended_ = false;
    bool refused_ = false; // adb said that the device refused the install under way
};

} // namespace lumivo
