#pragma once

#include <QString>

namespace lumivo {

// Why an update check ended without an answer: {kind} names the sort of failure, {message} describes
// this one. Together they make the one line the program prints for it.
struct UpdateCheckFailure {
    QString kind;
    QString message;

    // "[Update Check Error] {kind}: {message}", kept to one line whatever the texts hold.
    QString error_line() const;
};

} // namespace lumivo
