#include "update/UpdateFetch.h"

#include "update/HttpsGet.h"

namespace lumivo {

namespace {

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

std::variant<QByteArray, UpdateCheckFailure> fetch_update_reply(const UpdateEndpoint& endpoint) {
    QUrl url = endpoint.url;
    for (int redirects = 0;; ++redirects) {
        auto exchange = HttpsGet(url, endpoint.extra_ca, endpoint.timeout).run();
        if (auto* failure = std::get_if<UpdateCheckFailure>(&exchange))
            return std::move(*failure);
        const HttpResponseReader& reply = std::get<HttpResponseReader>(exchange);
        const int status = reply.status();
        const QList<QByteArray> location = reply.header("Location");

        if (is_redirect(status) && !location.isEmpty()) {
            // Followed from https to https only, and never in a loop.
            if (redirects == UPDATE_CHECK_MAX_REDIRECTS)
                return UpdateCheckFailure{QStringLiteral("TooManyRedirects"),
                                          QStringLiteral("more than %1 redirects in a row").arg(redirects)};
            const QUrl next = url.resolved(QUrl::fromEncoded(location.last(), QUrl::StrictMode));
            if (!next.isValid() || next.scheme() != u"https")
                return UpdateCheckFailure{QStringLiteral("InsecureRedirect"),
                                          QStringLiteral("redirect to a non-https address refused: %1")
                                              .arg(QString::fromLatin1(location.last()))};
            url = next;
            continue;
        }
        if (status < 200 || status > 299) {
            return UpdateCheckFailure{QStringLiteral("HttpStatus"),
                                      QStringLiteral("status %1 %2")
                                          .arg(status)
                                          .arg(QString::fromLatin1(reply.reason()))
                                          .trimmed()};
        }
        return reply.body();
    }
}

} // namespace lumivo
