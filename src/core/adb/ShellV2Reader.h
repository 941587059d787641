#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumivo {

// Reads a device shell's output in adb's "shell v2" framing, which keeps standard output, standard
// error and the exit status apart: packets of one id byte, a four-byte little-endian length and the
// data (1 standard output, 2 standard error, 3 the exit status). Fed bytes as they arrive, in any
// pieces. Standard error is counted but not kept: nothing of ours reads it.
class ShellV2Reader {
public:
    // False once the stream is malformed (error() says why) or its standard output has grown past
    // `output_limit`; nothing more is read then.
    bool feed(QByteArrayView bytes);

    const QByteArray& standard_output() const { return stdout_; }
    std::optional<int> exit_status() const { return exit_status_; }
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

    explicit ShellV2Reader(qsizetype output_limit) : output_limit_(output_limit) {}

private:
    bool take_packets();

    qsizetype output_limit_;
    QByteArray pending_;
    QByteArray stdout_;
    std::optional<int> exit_status_;
    QString error_;
};

} // namespace lumivo
