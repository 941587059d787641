/*
 * Asks the endpoint once whether a newer version exists. The fetch hands over a body or a failure;
 * the body is read as JSON and its "latest" is compared with VERSION. A failure at either step
 * goes to the log and as one line to the sink, and the answer then gets nothing, just as when no
 * newer version is named.
 */
#include "core/update/UpdateCheck.h"

#include "core/update/UpdateFetch.h"
#include "core/update/UpdateReply.h"
#include "core/update/Version.h"
#include "core/update/VersionParsing.h"

#include "core/tools/LogCategories.h"

#include <cstdio>

namespace lumivo {

namespace {

// The metadata when the reply names a newer version; a failure is reported to `sink` on the way.
std::optional<nlohmann::json> newer_metadata(const QUrl& url, const UpdateFetch::Result& reply,
                                             const ErrorLineSink& sink) {
    auto fail = [&url, &sink](const UpdateCheckFailure& failure) -> std::optional<nlohmann::json> {
        qCDebug(update_log) << "check of" << url.toDisplayString() << "failed:" << failure.kind
                            << failure.message;
        if (sink)
            sink(failure.error_line());
        return std::nullopt;
    };
    if (const auto* failure = std::get_if<UpdateCheckFailure>(&reply))
        return fail(*failure);
    auto read = read_update_metadata(std::get<QByteArray>(reply));
    if (const auto* failure = std::get_if<UpdateCheckFailure>(&read))
        return fail(*failure);

    nlohmann::json& metadata = std::get<nlohmann::json>(read);
    const auto latest = metadata.find("latest");
    // A reply without "latest" counts as 0.0.0: against a VERSION of 1.2.0 that means no update,
    // not a failure.
    const ParsedVersion endpoint_version =
        latest != metadata.end() ? parse_version(*latest) : parse_version(QStringView(u"0.0.0"));
    if (!is_newer_version(endpoint_version, parse_version(VERSION)))
        return std::nullopt;
    // `metadata` refers into `read`, so without the move the whole object would be copied.
    return std::move(metadata);
}

} // namespace

void print_to_stdout(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void run_update_check(QObject* owner, UpdateAnswer answer, const UpdateEndpoint& endpoint,
                      ErrorLineSink sink) {
    // The fetch is a child of `owner` and deletes itself when done. The url is copied because
    // `endpoint` may be a temporary, gone before the reply comes.
    new UpdateFetch(
        endpoint,
        [url = endpoint.url, answer = std::move(answer),
         sink = std::move(sink)](const UpdateFetch::Result& reply) {
            std::optional<nlohmann::json> metadata = newer_metadata(url, reply, sink);
            if (answer)
                answer(std::move(metadata));
        },
        owner);
}

} // namespace lumivo
