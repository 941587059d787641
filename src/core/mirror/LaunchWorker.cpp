/*
 * Runs one scrcpy from start to end on a worker thread and posts what happens to the UI thread.
 * The started process takes over the serial's entry in the shared table, its output is read line
 * by line until there is no more, and its exit is awaited. A failure on the way becomes an `error`
 * report, after which the same clean-up runs as after a normal end. Inputs are owned by the
 * worker, while the table and the reservation are shared with other threads.
 */
#include "core/mirror/LaunchWorker.h"

#include "core/concurrency/Workers.h"
#include "core/mirror/OutputClassifier.h"
#include "core/tools/CreationFlags.h"

#include <exception>

namespace lumivo {

namespace {

// Hands each report to the UI thread; the receiver is shared by the posts, which may outlive the worker.
class Reporter {
public:
    Reporter(const LaunchInputs& inputs, UiPoster poster, MirrorReports reports)
        : serial_(inputs.serial), device_(inputs.model), poster_(std::move(poster)),
          reports_(std::make_shared<const MirrorReports>(std::move(reports))) {}

    void line(OutputClass kind) const {
        switch (kind) {
        case OutputClass::installing:
            report(MirrorEvent::installing);
            break;
        case OutputClass::success:
            report(MirrorEvent::installed);
            break;
        case OutputClass::failure:
            report(MirrorEvent::install_failed);
            break;
        case OutputClass::other:
            break;
        }
    }

    // The post captures the shared receiver and a finished report by value and nothing of this
    // object, so it can run after the worker has returned. An empty receiver is skipped, since
    // calling an empty std::function throws.
    void report(MirrorEvent event, const QString& message = QString()) const {
        poster_.post(0, [reports = reports_, report = MirrorReport{event, serial_, device_, message}] {
            if (*reports)
                (*reports)(report);
        });
    }

private:
    QString serial_;
    QString device_;
    UiPoster poster_;
    std::shared_ptr<const MirrorReports> reports_;
};

} // namespace

// The program path comes first. Serial "A1" and model "Tab 8" end in `-s`, `A1`, `--window-title`,
// `Mirror: Tab 8`: the title stays one argument despite its spaces.
QStringList mirror_arguments(const LaunchInputs& inputs) {
    return {inputs.scrcpy_path, QStringLiteral("-s"), inputs.serial, QStringLiteral("--window-title"),
            QStringLiteral("Mirror: ") + inputs.model};
}

void run_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                       std::shared_ptr<MirrorReservation> reservation, UiPoster poster, MirrorReports reports,
                       ProcessStarter start_process) {
    if (!start_process)
        start_process = &MirrorProcess::start;
    const Reporter reporter(inputs, std::move(poster), std::move(reports));
    // Declared outside the try block because the clean-up needs it; it is still null there when
    // the start failed, and the reservation alone then identifies the entry.
    std::shared_ptr<MirrorProcess> process;
    try {
        process = start_process(mirror_arguments(inputs), inputs.env, _creation_flags());
        if (!process)
            throw ProcessStartError("Cannot start " + inputs.scrcpy_path.toStdString());
        // Comes before the first read, which may block for as long as the mirror runs: from here
        // on a shutdown finds the process itself in the table.
        mirrors->enter(inputs.serial, process, reservation);
        while (const std::optional<QString> line = process->read_line())
            reporter.line(classify_line(*line));
        process->wait_for_exit();
    } catch (const std::exception& e) {
        reporter.report(MirrorEvent::error, QString::fromUtf8(e.what()));
    }
    // Must precede `ended`: whoever reacts to that report by reserving the serial again finds this
    // worker's entry gone.
    mirrors->remove_own(inputs.serial, process, reservation);
    reporter.report(MirrorEvent::ended);
}

void start_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                         std::shared_ptr<MirrorReservation> reservation, UiPoster poster,
                         MirrorReports reports, ProcessStarter start_process) {
    // The closure owns everything the worker needs; it is mutable so that its one run can move the
    // captures on.
    start_worker([inputs = std::move(inputs), mirrors = std::move(mirrors),
                  reservation = std::move(reservation), poster = std::move(poster),
                  reports = std::move(reports), start_process = std::move(start_process)]() mutable {
        run_launch_worker(std::move(inputs), std::move(mirrors), std::move(reservation), std::move(poster),
                          std::move(reports), std::move(start_process));
    });
}

} // namespace lumivo
