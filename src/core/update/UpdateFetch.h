#pragma once

#include "core/update/UpdateCheck.h"
#include "core/update/UpdateCheckFailure.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <variant>

class QNetworkReply;

namespace lumivo {

// One GET of the update endpoint through QNetworkAccessManager, on the event loop of the thread that
// creates it. It holds the reply to its limits: at most UPDATE_REPLY_MAX_BYTES of body, the
// endpoint's time-out for connecting and for each wait for data, and its deadline for everything.
class UpdateFetch : public QObject {
    Q_OBJECT
public:
    // The body of a 2xx reply, or why there is none.
    using Result = std::variant<QByteArray, UpdateCheckFailure>;
    using Done = std::function<void(Result result)>;

    // Starts at once. `done` runs once, from the event loop, after which the fetch deletes itself.
    // Destroyed earlier (with `parent`), it abandons the request and `done` never runs.
    UpdateFetch(const UpdateEndpoint& endpoint, Done done, QObject* parent);
    ~UpdateFetch() override;

private:
    void check_declared_length();
    void read_body();
    void give_up(const UpdateCheckFailure& failure);
    void finish();
    Result outcome() const;
    bool has_framed_body() const;
    void deliver(Result result);

    UpdateEndpoint endpoint_;
    Done done_;
    QNetworkAccessManager manager_;
    QNetworkReply* reply_ = nullptr;
    QTimer deadline_;
    QByteArray body_;
    QStringList tls_errors_;
    std::optional<UpdateCheckFailure> given_up_;
    bool finished_ = false;
};

} // namespace lumivo
