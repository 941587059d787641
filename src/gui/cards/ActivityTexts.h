#pragma once

#include "core/controller/DeviceActivity.h"

#include <QString>
#include <QStringView>

namespace lumivo {

// A result as the device's card shows it: one line in a colour, and the whole of it as the card's
// tooltip (also what a toast says when it failed).
struct ResultLine {
    QString line;
    QStringView color;
    QString details;
};

// The card's line for an install's or a send's result on the device `device_name`; other kinds have
// none (a screenshot tells its result in a toast).
bool has_result_line(ActivityKind kind);
ResultLine result_line(const ActivityResult& result, const QString& device_name);
// Work under way in a few words: "Installing app.apk 40%", "Sending report.pdf 10%".
QString progress_phrase(const ActivityProgress& work);

} // namespace lumivo
