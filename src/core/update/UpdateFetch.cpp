#include "core/update/UpdateFetch.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>

namespace lumivo {

namespace {

// How much of the reply Qt may hold for us before it stops reading from the connection; without a
// bound, its network thread reads as fast as the server sends, whatever we have taken so far.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

QNetworkRequest build_request(const UpdateEndpoint& endpoint) {
    QNetworkRequest request(endpoint.url);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Lumivo"));
    // Never from https down to http (or to any other scheme), and never in a loop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(UPDATE_CHECK_MAX_REDIRECTS);
    // Counts from the start of the request and again from each arrival of data. Qt arms it as a
    // coarse timer, which may fire up to 5 % early: asking for a little more keeps every wait at
    // least the full time.
    request.setTransferTimeout(static_cast<int>(endpoint.timeout.count() * 20 / 19 + 1));
    // Qt inflates a compressed body as it is read, and the body limit counts what comes out. Qt's
    // own check for a compression bomb would inflate each arrival ahead to count it, and only fail
    // far beyond our limit; it is left out so that the one limit decides, alone and early.
    request.setDecompressedSafetyCheckThreshold(-1);
    // HTTP/1.1 only: the one request needs nothing more, and it keeps the check on the protocol
    // reader its tests hold to the limits (Qt would otherwise offer HTTP/2 to the server).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!endpoint.extra_ca.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(endpoint.extra_ca);
        request.setSslConfiguration(tls);
    }
    return request;
}

bool is_digits(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

UpdateCheckFailure too_large(const QString& message) {
    return {QStringLiteral("TooLarge"), message};
}

// "ConnectionRefusedError" -> "ConnectionRefused": Qt's own name for what went wrong.
QString kind_of(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("TlsError");
    QString name = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    if (name.isEmpty())
        return QStringLiteral("NetworkError");
    if (name.endsWith(u"Error") && name.size() > 5)
        name.chop(5);
    return name;
}

} // namespace

UpdateFetch::UpdateFetch(const UpdateEndpoint& endpoint, Done done, QObject* parent)
    : QObject(parent), endpoint_(endpoint), done_(std::move(done)) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        give_up({QStringLiteral("Timeout"), QStringLiteral("no complete reply from %1 within %2 ms")
                                                .arg(endpoint_.url.host())
                                                .arg(endpoint_.deadline.count())});
    });
    deadline_.start(endpoint.deadline);

    reply_ = manager_.get(build_request(endpoint));
    reply_->setReadBufferSize(READ_BUFFER_BYTES);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateFetch::check_declared_length);
    connect(reply_, &QIODevice::readyRead, this, &UpdateFetch::read_body);
    // Only the final reply's body counts.
    connect(reply_, &QNetworkReply::redirected, this, [this] { body_.clear(); });
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            tls_errors_ << error.errorString();
    });
    connect(reply_, &QNetworkReply::finished, this, &UpdateFetch::finish);
}

UpdateFetch::~UpdateFetch() {
    // The manager deletes the reply after our own members are gone: it must not call back into us.
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        reply_->abort();
    }
}

void UpdateFetch::check_declared_length() {
    // A length too long for any integer type is too large all the same.
    const QByteArray declared = reply_->rawHeader(QByteArrayLiteral("Content-Length")).trimmed();
    bool ok = false;
    const qulonglong length = declared.toULongLong(&ok);
    if (is_digits(declared) && (!ok || length > static_cast<qulonglong>(UPDATE_REPLY_MAX_BYTES)))
        give_up(too_large(QStringLiteral("the reply announces %1 bytes, more than %2")
                              .arg(QString::fromLatin1(declared))
                              .arg(UPDATE_REPLY_MAX_BYTES)));
}

void UpdateFetch::read_body() {
    if (given_up_ || !reply_->isOpen())
        return;
    // Never more than one byte past the limit in our hands.
    body_ += reply_->read(UPDATE_REPLY_MAX_BYTES + 1 - body_.size());
    if (body_.size() > UPDATE_REPLY_MAX_BYTES)
        give_up(too_large(QStringLiteral("the body is longer than %1 bytes").arg(UPDATE_REPLY_MAX_BYTES)));
}

void UpdateFetch::give_up(const UpdateCheckFailure& failure) {
    if (given_up_ || finished_)
        return;
    given_up_ = failure;
    body_.clear();
    // Not from inside the reply's own signal: Qt goes on with the reply after metaDataChanged() and
    // would report a second error. Whatever arrives meanwhile is left unread.
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

void UpdateFetch::finish() {
    if (finished_)
        return;
    read_body();
    finished_ = true;
    deadline_.stop();
    Result result = given_up_ ? Result(*given_up_) : outcome();
    // Handed over from the event loop rather than from inside the reply's own signal.
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)]() mutable { deliver(std::move(result)); },
        Qt::QueuedConnection);
}

UpdateFetch::Result UpdateFetch::outcome() const {
    const QNetworkReply::NetworkError error = reply_->error();
    // Nothing but the transfer time-out cancels the reply without our say. Qt counts only the body as
    // progress, so a head that never ends, or the body of a redirect, ends here too.
    if (error == QNetworkReply::OperationCanceledError)
        return UpdateCheckFailure{QStringLiteral("Timeout"),
                                  QStringLiteral("the reply from %1 made no progress for %2 ms")
                                      .arg(endpoint_.url.host())
                                      .arg(endpoint_.timeout.count())};
    if (error == QNetworkReply::SslHandshakeFailedError && !tls_errors_.isEmpty())
        return UpdateCheckFailure{kind_of(error), tls_errors_.join(QStringLiteral("; "))};
    // A refused redirect leaves the 3xx status on the reply; what went wrong is the redirect.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return UpdateCheckFailure{kind_of(error), reply_->errorString()};
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt does not follow a redirect to a scheme it cannot fetch at all (file:, ftp:): it hands back
    // the 3xx itself.
    if (error == QNetworkReply::ProtocolUnknownError && status.toInt() >= 300 && status.toInt() <= 399 &&
        reply_->hasRawHeader(QByteArrayLiteral("Location")))
        return UpdateCheckFailure{
            QStringLiteral("InsecureRedirect"),
            QStringLiteral("redirect to a non-https address refused: %1")
                .arg(QString::fromLatin1(reply_->rawHeader(QByteArrayLiteral("Location"))))};
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        const QString reason =
            QString::fromLatin1(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        return UpdateCheckFailure{QStringLiteral("HttpStatus"),
                                  QStringLiteral("status %1 %2").arg(status.toInt()).arg(reason).trimmed()};
    }
    if (error != QNetworkReply::NoError)
        return UpdateCheckFailure{kind_of(error), reply_->errorString()};
    if (!status.isValid())
        return UpdateCheckFailure{QStringLiteral("HttpStatus"),
                                  QStringLiteral("the reply carries no status")};
    if (!has_framed_body())
        return UpdateCheckFailure{QStringLiteral("UnframedBody"),
                                  QStringLiteral("the body runs to the close of the connection, where a "
                                                 "cut cannot be told from its end")};
    return body_;
}

bool UpdateFetch::has_framed_body() const {
    // Without a length or chunks the body ends with the connection, and Qt takes a TCP close without
    // TLS's close_notify for that end as well.
    return reply_->hasRawHeader(QByteArrayLiteral("Content-Length")) ||
           reply_->rawHeader(QByteArrayLiteral("Transfer-Encoding")).toLower().contains("chunked");
}

void UpdateFetch::deliver(Result result) {
    const Done done = std::move(done_);
    deleteLater();
    if (done)
        done(std::move(result));
}

} // namespace lumivo
