#include "update/HttpResponseReader.h"

namespace lumivo {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/1.x 200 Reason": the status, and the reason phrase (which may be empty).
bool read_status_line(const QByteArray& line, int* status, QByteArray* reason) {
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !is_digit(line[7]) || line[8] != ' ')
        return false;
    if (!is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11]))
        return false;
    if (line.size() > 12 && line[12] != ' ')
        return false;
    *status = line.mid(9, 3).toInt();
    *reason = line.mid(13);
    return true;
}

bool is_token(const QByteArray& name) {
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (c <= ' ' || c >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// A whole number of decimal digits only, as Content-Length must be.
bool read_length(const QByteArray& text, qint64* value) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    *value = text.toLongLong();
    return true;
}

} // namespace

void HttpResponseReader::feed(QByteArrayView bytes) {
    if (state_ == State::Done || state_ == State::Failed)
        return;
    buffer_.append(bytes);
    step();
}

void HttpResponseReader::finish() {
    if (state_ == State::Done || state_ == State::Failed)
        return;
    if (state_ == State::Body && framing_ == Framing::UntilClose) {
        state_ = State::Done;
        return;
    }
    cut_short_ = true;
    fail(state_ == State::Head && buffer_.isEmpty() && status_ == 0
             ? QStringLiteral("the connection closed without a reply")
             : QStringLiteral("the connection closed before the reply was complete"));
}

QList<QByteArray> HttpResponseReader::header(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers_) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    }
    return values;
}

void HttpResponseReader::fail(const QString& message) {
    state_ = State::Failed;
    error_ = message;
}

bool HttpResponseReader::take_line(QByteArray* line) {
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0)
        return false;
    *line = buffer_.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    buffer_.remove(0, end + 1);
    return true;
}

void HttpResponseReader::step() {
    bool progress = true;
    while (progress && state_ != State::Done && state_ != State::Failed) {
        switch (state_) {
        case State::Head:
            progress = read_head();
            break;
        case State::Body:
            if (framing_ == Framing::Length) {
                const qint64 take = qMin<qint64>(remaining_, buffer_.size());
                body_.append(buffer_.left(take));
                buffer_.remove(0, take);
                remaining_ -= take;
                if (remaining_ == 0)
                    state_ = State::Done;
            } else {
                body_.append(buffer_);
                buffer_.clear();
            }
            progress = false;
            break;
        case State::ChunkSize:
            progress = read_chunk_size();
            break;
        case State::ChunkData: {
            const qint64 take = qMin<qint64>(remaining_, buffer_.size());
            body_.append(buffer_.left(take));
            buffer_.remove(0, take);
            remaining_ -= take;
            if (remaining_ == 0)
                state_ = State::ChunkEnd;
            progress = take > 0 || remaining_ == 0;
            break;
        }
        case State::ChunkEnd: {
            QByteArray line;
            progress = take_line(&line);
            if (progress) {
                if (!line.isEmpty())
                    fail(QStringLiteral("a chunk is longer than its size says"));
                else
                    state_ = State::ChunkSize;
            }
            break;
        }
        case State::Trailers: {
            QByteArray line;
            progress = take_line(&line);
            if (progress && line.isEmpty())
                state_ = State::Done;
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
}

bool HttpResponseReader::read_head() {
    // Only a whole head is read, so that a head split across arrivals is read the same way.
    qsizetype end = -1;
    for (qsizetype i = buffer_.indexOf('\n'); i >= 0; i = buffer_.indexOf('\n', i + 1)) {
        const qsizetype next = i + 1;
        if (next < buffer_.size() && buffer_[next] == '\n') {
            end = next;
            break;
        }
        if (next + 1 < buffer_.size() && buffer_[next] == '\r' && buffer_[next + 1] == '\n') {
            end = next + 1;
            break;
        }
    }
    if (end < 0)
        return false;

    QByteArray line;
    take_line(&line);
    if (!read_status_line(line, &status_, &reason_)) {
        fail(QStringLiteral("the reply does not start with an HTTP/1 status line"));
        return false;
    }
    headers_.clear();
    while (take_line(&line) && !line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (!is_token(name)) {
            fail(QStringLiteral("the reply has a malformed header line"));
            return false;
        }
        headers_.append({name, line.mid(colon + 1).trimmed()});
    }
    // An interim response (such as 100 Continue) is followed by the real one.
    if (status_ >= 100 && status_ < 200)
        return true;
    return start_body();
}

bool HttpResponseReader::start_body() {
    const QList<QByteArray> codings = header("Transfer-Encoding");
    const QList<QByteArray> lengths = header("Content-Length");
    if (status_ == 204 || status_ == 304) {
        state_ = State::Done;
        return false;
    }
    if (!codings.isEmpty()) {
        // The coding applied last decides: chunked frames the body, anything else runs to the close.
        const QByteArray last = codings.last().split(',').last().trimmed().toLower();
        framing_ = last == "chunked" ? Framing::Chunked : Framing::UntilClose;
        state_ = framing_ == Framing::Chunked ? State::ChunkSize : State::Body;
        return true;
    }
    if (!lengths.isEmpty()) {
        qint64 length = 0;
        for (const QByteArray& text : lengths) {
            qint64 value = 0;
            if (!read_length(text, &value) || (text != lengths.first())) {
                fail(QStringLiteral("the reply has an invalid Content-Length"));
                return false;
            }
            length = value;
        }
        framing_ = Framing::Length;
        remaining_ = length;
        state_ = length == 0 ? State::Done : State::Body;
        return true;
    }
    framing_ = Framing::UntilClose;
    state_ = State::Body;
    return true;
}

bool HttpResponseReader::read_chunk_size() {
    QByteArray line;
    if (!take_line(&line))
        return false;
    const qsizetype extensions = line.indexOf(';');
    const QByteArray size_text = (extensions >= 0 ? line.left(extensions) : line).trimmed();
    bool ok = !size_text.isEmpty() && size_text.size() <= 15;
    for (char c : size_text)
        ok = ok && QByteArrayView("0123456789abcdefABCDEF").contains(c);
    if (!ok) {
        fail(QStringLiteral("the reply has a malformed chunk size"));
        return false;
    }
    remaining_ = size_text.toLongLong(nullptr, 16);
    state_ = remaining_ == 0 ? State::Trailers : State::ChunkData;
    return true;
}

} // namespace lumivo
