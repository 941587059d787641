#pragma once

#include "tools/ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace lumivo {

// The platform half of run_to_completion(): starts the child, collects its standard output (standard
// error is read and dropped) and makes sure it has ended and been reaped. `outcome` is Ok,
// FailedToStart, TimedOut, OsError or OutputTooLarge; decoding is left to the caller.
struct ChildOutput {
    RunResult::Outcome outcome = RunResult::Outcome::FailedToStart;
    QByteArray standard_output;
};

ChildOutput run_child(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds timeout);

} // namespace lumivo
