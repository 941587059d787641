#include "gui/cards/ActivityTexts.h"

#include "gui/theme/Palette.h"

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

ResultLine install_line(const ActivityResult& result, const QString& name) {
    switch (result.outcome) {
    case ActivityOutcome::ok:
        return {u"\u2713 %1 installed"_s.arg(result.what), ACCENT,
                u"%1 was installed on %2."_s.arg(result.what, name)};
    case ActivityOutcome::unknown:
        return {u"? %1: result unknown"_s.arg(result.what), YELLOW,
                u"%1 on %2: the result is unknown. %3"_s.arg(result.what, name, result.text)};
    case ActivityOutcome::failed:
        break;
    }
    return {u"\u2717 %1: %2"_s.arg(result.what, result.text), RED,
            u"%1 on %2 failed. %3"_s.arg(result.what, name, result.text)};
}

ResultLine send_line(const ActivityResult& result, const QString& name) {
    if (result.ok()) {
        QString details = u"On %1: %2"_s.arg(name, result.where.join(u", "_s));
        if (!result.text.isEmpty())
            details += u". "_s + result.text;
        return {u"\u2713 %1 sent to Download"_s.arg(result.what), ACCENT, details};
    }
    return {u"\u2717 %1: %2"_s.arg(result.what, result.text), RED,
            u"%1 could not be sent to %2. %3"_s.arg(result.what, name, result.text)};
}

} // namespace

bool has_result_line(ActivityKind kind) {
    return kind == ActivityKind::install || kind == ActivityKind::send;
}

ResultLine result_line(const ActivityResult& result, const QString& device_name) {
    if (result.kind == ActivityKind::send)
        return send_line(result, device_name);
    return install_line(result, device_name);
}

QString progress_phrase(const ActivityProgress& work) {
    switch (work.kind) {
    case ActivityKind::install:
        return u"Installing %1 %2%"_s.arg(work.what).arg(work.percent);
    case ActivityKind::send:
        return u"Sending %1 %2%"_s.arg(work.what).arg(work.percent);
    case ActivityKind::screenshot:
        return u"Taking a screenshot"_s;
    case ActivityKind::mirror:
    case ActivityKind::wifi:
        break;
    }
    return work.what;
}

} // namespace lumivo
