#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace lumivo {

// Reads one HTTP/1.1 response from the bytes of a connection, as they arrive. It skips interim (1xx)
// responses and frames the body by the rules of RFC 9112: no body for 204 and 304, chunked transfer
// coding, Content-Length, or everything up to the close of the connection.
class HttpResponseReader {
public:
    void feed(QByteArrayView bytes);
    // The peer closed the connection: that ends a body that runs to the close, and fails any other
    // response that is not complete yet.
    void finish();

    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    // Failed because the connection closed too early, rather than on something malformed.
    bool cut_short() const { return cut_short_; }
    QString error() const { return error_; }

    int status() const { return status_; }
    QByteArray reason() const { return reason_; }
    // Values of a header, by case-insensitive name, in the order received.
    QList<QByteArray> header(QByteArrayView name) const;
    QByteArray body() const { return body_; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };
    enum class Framing { None, Length, Chunked, UntilClose };

    void step();
    bool read_head();
    bool start_body();
    bool read_chunk_size();
    // Takes one line (without its line break) from the front of the buffer, if a whole one is there.
    bool take_line(QByteArray* line);
    void fail(const QString& message);

    State state_ = State::Head;
    Framing framing_ = Framing::None;
    QByteArray buffer_;
    qint64 remaining_ = 0;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray body_;
    QString error_;
    bool cut_short_ = false;
};

} // namespace lumivo
