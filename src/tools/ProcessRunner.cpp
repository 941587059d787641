#include "tools/ProcessRunner.h"

#include "tools/ChildRun.h"

#include <QStringDecoder>

#include <optional>

namespace lumivo {

namespace {

// Strict decoding in the system's default text encoding (UTF-8 on macOS and Linux, the ANSI code
// page on Windows); no value when any byte sequence is not valid in it.
std::optional<QString> decode_system_text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    // The decoder's result is evaluated lazily: hasError() is only meaningful once it is a QString.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

RunResult run_to_completion(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds timeout) {
    ChildOutput child = run_child(program, arguments, timeout);
    if (child.outcome != RunResult::Outcome::Ok)
        return {child.outcome, {}};
    std::optional<QString> text = decode_system_text(child.standard_output);
    if (!text)
        return {RunResult::Outcome::DecodeError, {}};
    return {RunResult::Outcome::Ok, std::move(*text)};
}

} // namespace lumivo
