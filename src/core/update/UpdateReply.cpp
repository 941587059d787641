#include "core/update/UpdateReply.h"

#include <QStringDecoder>

namespace lumivo {

namespace {

UpdateCheckFailure invalid_json(const QString& message) {
    return {QStringLiteral("InvalidJson"), message};
}

} // namespace

std::variant<nlohmann::json, UpdateCheckFailure> read_update_metadata(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(body);
    if (utf8.hasError())
        return UpdateCheckFailure{QStringLiteral("InvalidUtf8"),
                                  QStringLiteral("the body is not valid UTF-8")};

    // The parser skips a byte-order mark and stops at a NUL byte as if the input ended there; neither
    // belongs in JSON text, so both are refused before it sees the body.
    if (body.startsWith("\xEF\xBB\xBF"))
        return invalid_json(QStringLiteral("the body starts with a byte-order mark"));
    if (const qsizetype nul = body.indexOf('\0'); nul >= 0)
        return invalid_json(QStringLiteral("NUL byte at offset %1").arg(nul));

    nlohmann::json metadata;
    try {
        metadata = nlohmann::json::parse(body.cbegin(), body.cend());
    } catch (const nlohmann::json::exception& error) {
        return invalid_json(QString::fromUtf8(error.what()));
    }
    if (!metadata.is_object()) {
        return UpdateCheckFailure{QStringLiteral("NotAnObject"),
                                  QStringLiteral("the reply is a JSON %1, not an object")
                                      .arg(QString::fromUtf8(metadata.type_name()))};
    }
    return metadata;
}

} // namespace lumivo
