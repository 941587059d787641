#include "core/controller/ActivityResults.h"

#include "core/devices/DisplayText.h"

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

// A sentence starts with a capital, whoever wrote it.
QString as_sentence(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The package manager's code and what it means; without a code, the explanation written for what went
// wrong says it once (the message is the same thing in the words of the layer that saw it).
QString install_reason(const InstallResult& result) {
    // The code and the message are the device's words: marked as any device text is.
    const QString code = one_line_for_display(result.code);
    if (code.isEmpty())
        return as_sentence(result.explanation.isEmpty() ? one_line_for_display(result.message)
                                                        : result.explanation);
    return result.explanation.isEmpty() ? code : code + u": "_s + result.explanation;
}

// The plain sentence, and adb's or the device's own words after it when they add anything.
QString with_message(const QString& explanation, const QString& message) {
    if (message.isEmpty() || message == u"cancelled"_s)
        return explanation;
    return explanation + u" (%1)"_s.arg(one_line_for_display(message));
}

} // namespace

ActivityResult install_activity_result(const InstallResult& result, const QString& what) {
    ActivityResult done;
    done.kind = ActivityKind::install;
    done.what = what.isEmpty() ? u"The install"_s : what;
    if (result.success) {
        done.outcome = ActivityOutcome::ok;
    } else if (result.problem == InstallResult::Problem::result_unknown) {
        done.outcome = ActivityOutcome::unknown;
        done.text = result.explanation;
    } else {
        done.outcome = ActivityOutcome::failed;
        done.text = install_reason(result);
    }
    return done;
}

ActivityResult send_activity_result(const FileSendResult& result, const QString& what) {
    ActivityResult done;
    done.kind = ActivityKind::send;
    done.what = what.isEmpty() ? u"The files"_s : what;
    done.where = result.remote_paths;
    if (result.success) {
        done.outcome = ActivityOutcome::ok;
        if (!result.scanned)
            done.text = u"The media scanner did not answer: pictures may take a while to show in the gallery."_s;
    } else {
        done.outcome = ActivityOutcome::failed;
        done.text = with_message(result.explanation, result.message);
    }
    return done;
}

ActivityResult screenshot_activity_result(const ScreenshotResult& result) {
    ActivityResult done;
    done.kind = ActivityKind::screenshot;
    done.what = u"Screenshot"_s;
    if (result.success) {
        done.outcome = ActivityOutcome::ok;
        done.where = {result.path};
        done.picture = result.picture;
        done.too_large_to_copy = result.too_large_to_copy;
    } else {
        done.outcome = ActivityOutcome::failed;
        done.text = result.message.isEmpty() ? result.explanation
                                             : result.explanation + u" (%1)"_s.arg(one_line_for_display(result.message));
    }
    return done;
}

} // namespace lumivo
