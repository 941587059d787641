/*
 * Runs one mirror from start to exit: it starts the process, enters it in the shared table, reads
 * its output line by line and turns the classified lines into user feedback. Feedback callbacks
 * are never called directly here but handed to the poster, some with a delay. Whether the run ends
 * normally or with a caught exception, the table entry is given up first and the card reset is
 * posted last.
 */
#include "mirror/LaunchWorker.h"

#include "concurrency/Workers.h"
#include "mirror/OutputClassifier.h"
#include "theme/Palette.h"
#include "tools/CreationFlags.h"

#include <exception>

namespace lumivo {

namespace {

// How long a result stays in the status bar. Each result clears it on its own schedule: a later result
// neither cancels nor moves an earlier one's clearing.
constexpr int RESULT_SHOWN_MS = 3000;

// Holds the callbacks in a shared, constant object that each posted closure also owns. A closure
// captures that pointer and not the reporter, which is a local of the worker function and may be
// gone when a delayed closure runs. Any callback may be empty, so each is tested before its call.
class Reporter {
public:
    Reporter(UiPoster poster, LaunchFeedback feedback)
        : poster_(std::move(poster)), feedback_(std::make_shared<const LaunchFeedback>(std::move(feedback))) {
    }

    void line(OutputClass kind) const {
        switch (kind) {
        case OutputClass::installing:
            status(0, QStringLiteral("Installing..."), YELLOW);
            break;
        case OutputClass::success:
            result(true, QStringLiteral("Success!"), ACCENT);
            break;
        case OutputClass::failure:
            result(false, QStringLiteral("Failed!"), RED);
            break;
        case OutputClass::other:
            break;
        }
    }

    void error(const QString& message) const {
        poster_.post(0, [feedback = feedback_, text = QStringLiteral("Error: ") + message] {
            if (feedback->toast)
                feedback->toast(text, RED);
        });
    }

    void reset_card() const {
        poster_.post(0, [feedback = feedback_] {
            if (feedback->reset_card)
                feedback->reset_card();
        });
    }

private:
    void result(bool success, const QString& text, QStringView color) const {
        status(0, text, color);
        poster_.post(0, [feedback = feedback_, success] {
            if (feedback->install_popup)
                feedback->install_popup(success);
        });
        // With results at 0 ms and 2000 ms, the first one's clearing at 3000 ms also blanks the
        // second text, and the second clearing follows at 5000 ms.
        status(RESULT_SHOWN_MS, QString(), TEXT_MUTED);
    }

    void status(int delay_ms, const QString& text, QStringView color) const {
        poster_.post(delay_ms, [feedback = feedback_, text, color] {
            if (feedback->status)
                feedback->status(text, color);
        });
    }

    UiPoster poster_;
    std::shared_ptr<const LaunchFeedback> feedback_;
};

} // namespace

// The program itself comes first. The title is one list element, so spaces in the model do not
// split it.
QStringList mirror_arguments(const LaunchInputs& inputs) {
    return {inputs.scrcpy_path, QStringLiteral("-s"), inputs.serial, QStringLiteral("--window-title"),
            QStringLiteral("Mirror: ") + inputs.model};
}

void run_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                       std::shared_ptr<MirrorReservation> reservation, UiPoster poster,
                       LaunchFeedback feedback, ProcessStarter start_process) {
    if (!start_process)
        start_process = &MirrorProcess::start;
    const Reporter report(std::move(poster), std::move(feedback));
    // Declared outside the try block because the clean-up below needs it; it is still null there
    // if the start failed.
    std::shared_ptr<MirrorProcess> process;
    try {
        process = start_process(mirror_arguments(inputs), inputs.env, _creation_flags());
        if (!process)
            throw ProcessStartError("Cannot start " + inputs.scrcpy_path.toStdString());
        // Entered before the first read, so that a shutdown can find and terminate the process
        // while the loop below waits for output.
        mirrors->enter(inputs.serial, process, reservation);
        // An empty line is still a value and does not end the loop; only a missing value does.
        while (const std::optional<QString> line = process->read_line())
            report.line(classify_line(*line));
        process->wait_for_exit();
    } catch (const std::exception& e) {
        report.error(QString::fromUtf8(e.what()));
    }
    mirrors->remove_own(inputs.serial, process, reservation);
    report.reset_card();
}

void start_launch_worker(LaunchInputs inputs, std::shared_ptr<ActiveMirrors> mirrors,
                         std::shared_ptr<MirrorReservation> reservation, UiPoster poster,
                         LaunchFeedback feedback, ProcessStarter start_process) {
    // The lambda is mutable because it moves its captures on into the worker function, so it can
    // be run only once.
    start_worker([inputs = std::move(inputs), mirrors = std::move(mirrors),
                  reservation = std::move(reservation), poster = std::move(poster),
                  feedback = std::move(feedback), start_process = std::move(start_process)]() mutable {
        run_launch_worker(std::move(inputs), std::move(mirrors), std::move(reservation), std::move(poster),
                          std::move(feedback), std::move(start_process));
    });
}

} // namespace lumivo
