#include "update/UpdateCheck.h"

#include "update/UpdateFetch.h"
#include "update/UpdateReply.h"
#include "update/Version.h"
#include "update/VersionParsing.h"

#include <cstdio>

namespace lumivo {

void print_to_stdout(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

std::optional<nlohmann::json> _check_for_update(const UpdateEndpoint& endpoint, const ErrorLineSink& sink) {
    auto fail = [&sink](const UpdateCheckFailure& failure) -> std::optional<nlohmann::json> {
        if (sink)
            sink(failure.error_line());
        return std::nullopt;
    };

    auto reply = fetch_update_reply(endpoint);
    if (const auto* failure = std::get_if<UpdateCheckFailure>(&reply))
        return fail(*failure);
    auto read = read_update_metadata(std::get<QByteArray>(reply));
    if (const auto* failure = std::get_if<UpdateCheckFailure>(&read))
        return fail(*failure);

    nlohmann::json& metadata = std::get<nlohmann::json>(read);
    const auto latest = metadata.find("latest");
    const ParsedVersion endpoint_version =
        latest != metadata.end() ? _parse_version(*latest) : _parse_version(QStringView(u"0.0.0"));
    if (!is_newer_version(endpoint_version, _parse_version(VERSION)))
        return std::nullopt;
    return std::move(metadata);
}

} // namespace lumivo
