#pragma once

#include "core/concurrency/UiPoster.h"
#include "core/mirror/ActiveMirrors.h"
#include "core/mirror/MirrorReport.h"
#include "core/mirror/MirrorReservation.h"
#include "core/tools/MirrorProcess.h"
#include "core/tools/ToolEnvironment.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace lumivo {

// What a click hands its launch worker, as copies taken at the click.
struct LaunchInputs {
    QString serial;
    QString model; // the record's model, or its serial when it has none
    QString scrcpy_path;
    Environment env; // the tool environment: the child's whole environment
};

// Starts the mirror's process; throws (ProcessStartError) when it cannot. Tests hand in their own.
using ProcessStarter = std::function<std::shared_ptr<MirrorProcess>(
    const QStringList& arguments, const Environment& environment, std::uint32_t creation_flags)>;

// The argument list of scrcpy for one device: no shell, so nothing in a serial or model is special.
QStringList mirror_arguments(const LaunchInputs& inputs);

// The launch worker's body; run it on a worker thread. Starts scrcpy, enters it in the table in place
// of `reservation` (from ActiveMirrors::reserve; may be null), reports each output line that speaks of
// an APK installation, waits for the end, removes its own entry and reports `ended`, always last.
// An error is reported before that clean-up. Each report reaches `reports` through the poster.
void run_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                       std::shared_ptr<MirrorReservation> reservation, UiPoster poster, MirrorReports reports,
                       ProcessStarter start_process = {});

// run_launch_worker on a new detached worker.
void start_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                         std::shared_ptr<MirrorReservation> reservation, UiPoster poster,
                         MirrorReports reports, ProcessStarter start_process = {});

} // namespace lumivo
