/*
 * Tests run_update_check() from end to end against servers on the loopback address. A test sets up
 * a server and its answer, starts the check through start_check() and spins the event loop until
 * the record says done. It then compares the metadata, the error lines and often the requests the
 * server saw. The servers live on the test's own thread, so waiting must run the event loop and
 * not block. initTestCase() loads the certificates that endpoint_for() and the servers use.
 */
#include "HostileServer.h"
#include "HttpsTestServer.h"
#include "TestPki.h"
#include "core/update/UpdateCheck.h"
#include "support/PeakMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace lumivo;
using namespace std::chrono_literals;
using lumivo::test::Hostile;
using lumivo::test::HttpsTestServer;
using namespace Qt::StringLiterals;

namespace {

// What one check gave back: its answer and every error line it wrote. The check belongs to `owner`,
// so it never outlives the record it writes to.
struct CheckRun {
    QObject owner;
    bool done = false;
    // Empty both after a failure and when there is no newer version; `lines` tells the two apart.
    std::optional<nlohmann::json> metadata;
    QStringList lines;
};

// Starts the check the way the program does: on this thread's event loop. Error lines are collected,
// or, with `program_sink`, go where the program sends them.
std::shared_ptr<CheckRun> start_check(const UpdateEndpoint& endpoint, bool program_sink = false) {
    auto run = std::make_shared<CheckRun>();
    // The callbacks hold a plain pointer. A shared one, kept by a check that belongs to `owner`,
    // could keep the record alive through itself.
    CheckRun* record = run.get();
    UpdateAnswer answer = [record](std::optional<nlohmann::json> metadata) {
        record->metadata = std::move(metadata);
        record->done = true;
    };
    // Leaving out the last argument selects the program's own reporting, which the tests of
    // standard output need.
    if (program_sink)
        run_update_check(&run->owner, std::move(answer), endpoint);
    else
        run_update_check(&run->owner, std::move(answer), endpoint,
                         [record](const QString& line) { record->lines << line; });
    return run;
}

#if defined(Q_OS_WIN)
int dup_fd(int fd) {
    return ::_dup(fd);
}
int dup2_fd(int from, int to) {
    return ::_dup2(from, to);
}
int close_fd(int fd) {
    return ::_close(fd);
}
// The file must already exist, since no flag here creates it; CapturedStdout's QTemporaryFile has
// made it. _O_BINARY keeps a newline as one byte, which the tests split the text on.
int open_for_writing(const QString& name) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(name).utf16()),
                    _O_WRONLY | _O_TRUNC | _O_BINARY);
}
constexpr int STDOUT_FD = 1;
#else
int dup_fd(int fd) {
    return ::dup(fd);
}
int dup2_fd(int from, int to) {
    return ::dup2(from, to);
}
int close_fd(int fd) {
    return ::close(fd);
}
int open_for_writing(const QString& name) {
    return ::open(QFile::encodeName(name).constData(), O_WRONLY | O_TRUNC);
}
constexpr int STDOUT_FD = STDOUT_FILENO;
#endif

// Sends standard output to a file for as long as it lives, and hands back what was written. The file
// is opened again through the C runtime: on Windows a QFile has no descriptor of the runtime's own.
class CapturedStdout {
public:
    // Flushes first, so that text buffered earlier still goes to the real output. If the file
    // cannot be opened again, saved_ stays -1 and standard output is left alone.
    CapturedStdout() {
        file_.open();
        std::fflush(stdout);
        const int fd = open_for_writing(file_.fileName());
        if (fd < 0)
            return;
        // The duplicate keeps the real output open while descriptor 1 points at the file. `fd`
        // itself is no longer needed after dup2, because descriptor 1 then holds the file open.
        saved_ = dup_fd(STDOUT_FD);
        dup2_fd(fd, STDOUT_FD);
        close_fd(fd);
    }
    ~CapturedStdout() { restore(); }

    // Restores before reading, so that buffered text reaches the file and whatever the test prints
    // next goes to the real output. If the file cannot be read, the text returned fails the
    // comparisons that follow.
    QByteArray take() {
        restore();
        QFile written(file_.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll()
                                                 : QByteArray("(standard output not captured)");
    }

private:
    // Does its work once: take() and the destructor both call it, and saved_ at -1 makes the
    // second call do nothing.
    void restore() {
        if (saved_ < 0)
            return;
        // Must come before the descriptor is switched back, or text still in the buffer would go
        // to the real output and be missing from the file.
        std::fflush(stdout);
        dup2_fd(saved_, STDOUT_FD);
        close_fd(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

// Captures the kind and then the message: "[Update Check Error] Timeout: no reply" gives "Timeout"
// and "no reply". The message must start with something other than a space.
const QRegularExpression
    ERROR_LINE(QStringLiteral("^\\[Update Check Error\\] ([A-Za-z0-9]+): (\\S[^\\n\\r]*)$"));

QByteArray ok(const QByteArray& body) {
    return HttpsTestServer::response(200, "OK", body);
}

// A port on which nothing listens.
quint16 closed_port() {
    // The system hands out a free port, and closing the probe leaves it without a listener, so a
    // connection there is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// How far the process's peak memory may rise while a hostile server is at work. A check within its
// limits holds a few MiB (up to about 35 under AddressSanitizer, which keeps freed memory aside for a
// while); one that read on would hold all that a flood sends, FLOOD_BUDGET.
constexpr qint64 MEMORY_GROWTH_LIMIT = 48 * 1024 * 1024;

// Longer than any check may take: the deadline ends every one of them.
#define WAIT_FOR_CHECK(run) QTRY_VERIFY_WITH_TIMEOUT((run)->done, 40000)

// Each failure: no metadata and exactly one error line of the given kind.
#define VERIFY_ONE_FAILURE(run, expected_kind)                                                               \
    do {                                                                                                     \
        QVERIFY(!(run)->metadata);                                                                           \
        QCOMPARE((run)->lines.size(), 1);                                                                    \
        const QRegularExpressionMatch match = ERROR_LINE.match((run)->lines.front());                        \
        QVERIFY2(match.hasMatch(), qPrintable((run)->lines.front()));                                        \
        QCOMPARE(match.captured(1), QString::fromLatin1(expected_kind));                                     \
    } while (false)

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once for each row.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    lumivo::test::TestPki pki_;

    // Call it after listen(), because the URL carries the server's port. The test authority is
    // added here and the overall deadline keeps its default, so `timeout` changes only the wait
    // for data.
    UpdateEndpoint endpoint_for(const HttpsTestServer& server,
                                std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT) {
        UpdateEndpoint endpoint;
        endpoint.url = server.url();
        endpoint.extra_ca = {pki_.authority};
        endpoint.timeout = timeout;
        return endpoint;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString error = pki_.create();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Made now, because the 64 MiB it is compressed from would otherwise show up in the peak
        // that hostile_servers() measures.
        lumivo::test::deflate_bomb();
    }

    void default_endpoint_is_the_compiled_in_https_address() {
        const UpdateEndpoint endpoint;
        QCOMPARE(endpoint.url, QUrl(UPDATE_CHECK_URL));
        QCOMPARE(endpoint.url.scheme(), QStringLiteral("https"));
        QCOMPARE(endpoint.url.host(), QStringLiteral(LUMIVO_UPDATE_HOST));
        QCOMPARE(endpoint.url.path(), QStringLiteral("/ar/adb_update"));
        QVERIFY(!endpoint.url.hasQuery());
        QVERIFY(endpoint.extra_ca.isEmpty());
        // Other tests lean on these two values: the silent server is timed against the 5 s, and
        // WAIT_FOR_CHECK's 40 s leaves room above the 30 s deadline.
        QCOMPARE(endpoint.timeout, 5000ms);
        QCOMPARE(endpoint.deadline, 30000ms);
    }

    // The rows take 2.0.0 as the program's version, so 2.0.1 is newer and 1.9.9 older. They have
    // to move along when that version does. Where a failure is expected, the body often names
    // version 9, so that a check that missed the fault would give itself away by returning
    // metadata.
    void replies_data() {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("failure"); // the error line's kind; empty when the check succeeds
        QTest::addColumn<bool>("newer");

        QTest::newRow("newer")
            << ok("{\"latest\": \"2.0.1\", \"note\": \"Faster\", \"url\": \"https://example.test/get\"}")
            << QString() << true;
        QTest::newRow("equal") << ok("{\"latest\": \"2.0.0\"}") << QString() << false;
        QTest::newRow("older") << ok("{\"latest\": \"1.9.9\"}") << QString() << false;
        // A version that is absent, not a text or not readable as a number is no error: there is
        // no metadata, but no error line either.
        QTest::newRow("latest absent") << ok("{\"note\": \"hello\"}") << QString() << false;
        QTest::newRow("latest a number") << ok("{\"latest\": 3}") << QString() << false;
        QTest::newRow("latest unreadable") << ok("{\"latest\": \"v2.1.0\"}") << QString() << false;
        // Spaces around the version do not count.
        QTest::newRow("latest with spaces") << ok("{\"latest\": \" 2.0.1 \"}") << QString() << true;
        // Two parts are enough: 2.1 is compared with 2.0.0 and is newer.
        QTest::newRow("note absent") << ok("{\"latest\": \"2.1\"}") << QString() << true;
        QTest::newRow("other keys kept")
            << ok("{\"latest\": \"3\", \"extra\": [1, {\"a\": null}]}") << QString() << true;
        // The last of two equal keys decides. This row and the next swap the order, so that taking
        // the first one would fail both.
        QTest::newRow("duplicate key, last newer")
            << ok("{\"latest\": \"1.0.0\", \"latest\": \"2.0.1\"}") << QString() << true;
        QTest::newRow("duplicate key, last older")
            << ok("{\"latest\": \"2.0.1\", \"latest\": \"1.0.0\"}") << QString() << false;
        QTest::newRow("status 404") << HttpsTestServer::response(404, "Not Found", "{\"latest\": \"9\"}")
                                    << QStringLiteral("HttpStatus") << false;
        QTest::newRow("status 500") << HttpsTestServer::response(500, "Internal Server Error", "oops")
                                    << QStringLiteral("HttpStatus") << false;
        // Without a Location there is nowhere to go, so the 302 is reported as a status like any
        // other.
        QTest::newRow("redirect without a target")
            << HttpsTestServer::response(302, "Found", "{\"latest\": \"9\"}") << QStringLiteral("HttpStatus")
            << false;
        // The 100 response must be skipped and the one after it on the same connection taken as
        // the answer.
        QTest::newRow("interim response first")
            << "HTTP/1.1 100 Continue\r\n\r\n" + ok("{\"latest\": \"2.0.1\"}") << QString() << true;
        // The first chunk holds 5 bytes and the second hexadecimal e, which is 14, so the split
        // falls inside the key "latest". The extension after the first size and the trailer after
        // the last chunk must not get into the body.
        QTest::newRow("chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;ext=1\r\n{\"lat\r\ne\r\nest\": \"2.0.1\"}\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << QString() << true;
        // Even with TLS's close_notify: Qt reads a cut connection the same way.
        QTest::newRow("body up to the close")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n{\"latest\": \"2.0.1\"}") << u"UnframedBody"_s << false;
        // 204 passes as a success, and the empty body then fails as JSON.
        QTest::newRow("no content") << HttpsTestServer::response(204, "No Content", "")
                                    << QStringLiteral("InvalidJson") << false;
        // The JSON is complete, but at 19 bytes it falls short of the 100 that were promised, so
        // the close comes too early.
        QTest::newRow("body cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"latest\": \"2.0.1\"}")
            << QStringLiteral("RemoteHostClosed") << false;
        // Hexadecimal 13 is 19, the exact length of the JSON. All the data is there and only the
        // closing chunk of size 0 is missing.
        QTest::newRow("chunked body cut before its last chunk")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n{\"latest\": \"2.0.1\"}\r\n")
            << u"RemoteHostClosed"_s << false;
        // 1048577 is 1024 * 1024 + 1. Two bytes follow, so the refusal has to come from the
        // announced length.
        QTest::newRow("Content-Length just over 1 MiB")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n{}") << u"TooLarge"_s << false;
        // Qt does not tell a status line it cannot read from no reply at all.
        QTest::newRow("not HTTP") << QByteArray("{\"latest\": \"2.0.1\"}\r\n\r\n")
                                  << QStringLiteral("RemoteHostClosed") << false;
        QTest::newRow("closed without a reply")
            << QByteArray() << QStringLiteral("RemoteHostClosed") << false;
        // This row and the next two are valid JSON and still refused, because the answer must be
        // an object.
        QTest::newRow("array") << ok("[{\"latest\": \"9\"}]") << QStringLiteral("NotAnObject") << false;
        QTest::newRow("bare string") << ok("\"2.0.1\"") << QStringLiteral("NotAnObject") << false;
        QTest::newRow("number") << ok("3") << QStringLiteral("NotAnObject") << false;
        // C3 opens a two-byte sequence, but 28 is a plain "(" and cannot continue it.
        QTest::newRow("invalid UTF-8")
            << ok("{\"latest\": \"9\", \"note\": \"\xC3\x28\"}") << QStringLiteral("InvalidUtf8") << false;
        // The mark is valid UTF-8, so this fails as JSON. nlohmann's parser by itself would skip a
        // leading mark, so parsing alone does not give this result.
        QTest::newRow("byte-order mark")
            << ok("\xEF\xBB\xBF{\"latest\": \"9\"}") << QStringLiteral("InvalidJson") << false;
        QTest::newRow("number ends in a dot")
            << ok("{\"latest\": \"9\", \"n\": 2.}") << QStringLiteral("InvalidJson") << false;
        QTest::newRow("invalid escape")
            << ok("{\"latest\": \"9\", \"note\": \"\\q\"}") << QStringLiteral("InvalidJson") << false;
        // The byte 01 stands unescaped in the text, which JSON forbids. The "z" after it is no
        // hexadecimal digit and so ends the escape.
        QTest::newRow("raw control character")
            << ok("{\"latest\": \"9\", \"note\": \"a\x01z\"}") << QStringLiteral("InvalidJson") << false;
        // The length is given because the NUL would otherwise end the array: 15 bytes of object,
        // the NUL and 8 bytes of "trailing" make 24.
        QTest::newRow("NUL after the object")
            << ok(QByteArray("{\"latest\": \"9\"}\0trailing", 24)) << QStringLiteral("InvalidJson") << false;
        // 16 bytes: the 15 of the object and the NUL inside its text.
        QTest::newRow("NUL inside a text")
            << ok(QByteArray("{\"latest\": \"9\0\"}", 16)) << QStringLiteral("InvalidJson") << false;
        QTest::newRow("trailing garbage")
            << ok("{\"latest\": \"9\"} x") << QStringLiteral("InvalidJson") << false;
        QTest::newRow("empty body") << ok("") << QStringLiteral("InvalidJson") << false;
    }

    // Sends one canned response and checks all that can be seen of the outcome: the number of
    // requests, the error line or its absence, and the metadata.
    void replies() {
        QFETCH(QByteArray, response);
        QFETCH(QString, failure);
        QFETCH(bool, newer);
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(response);

        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        // Qt sends the request again, up to three times, while no reply has begun on the connection.
        if (response.startsWith("HTTP/"))
            QCOMPARE(server.requests().size(), 1);
        else
            QVERIFY2(server.requests().size() >= 1 && server.requests().size() <= 4,
                     qPrintable(QString::number(server.requests().size())));
        // Rows that expect a failure end here; the macro has also checked that there is no
        // metadata.
        if (!failure.isEmpty()) {
            VERIFY_ONE_FAILURE(run, qPrintable(failure));
            return;
        }
        QVERIFY2(run->lines.isEmpty(), qPrintable(run->lines.join(u'\n')));
        // Older, equal and unreadable versions end up here too, with no error line and no
        // metadata.
        QCOMPARE(run->metadata.has_value(), newer);
        // The whole object comes back, wherever the body can be read off the response as it stands.
        const QByteArray body = response.mid(response.lastIndexOf("\r\n\r\n") + 4);
        // The body is cut off after the last blank line. In the chunked row that leaves nothing,
        // accept() refuses it and the comparison is skipped. With duplicate keys both sides keep
        // the last one, so they still match.
        if (newer && nlohmann::json::accept(body.cbegin(), body.cend()))
            QVERIFY2(*run->metadata == nlohmann::json::parse(body.cbegin(), body.cend()),
                     run->metadata->dump().c_str());
    }

    void request_is_a_plain_get_with_one_header() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(ok("{\"latest\": \"2.0.1\"}"));
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        QVERIFY(run->metadata);

        QCOMPARE(server.requests().size(), 1);
        // The count checked just before makes front() valid, since QCOMPARE leaves the test when
        // it fails.
        const HttpsTestServer::Request& request = server.requests().front();
        QCOMPARE(request.request_line(), QByteArray("GET /ar/adb_update HTTP/1.1"));
        QCOMPARE(request.header("User-Agent"), QList<QByteArray>{"Lumivo"});
        QCOMPARE(request.header("Host"), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(server.port())});
        // No length, no chunks and no bytes after the head: together they show that the request
        // has no body.
        QVERIFY(request.header("Content-Length").isEmpty());
        QVERIFY(request.header("Transfer-Encoding").isEmpty());
        QVERIFY(request.after_head.isEmpty());
    }

    // The check keeps to the protocol whose reader the hostile servers below are held against.
    void speaks_http_1_1_to_a_server_that_offers_http_2() {
        HttpsTestServer server(pki_.loopback);
        // HTTP/2 is offered first, so a client that could speak it would be given it.
        server.offer_http2();
        QVERIFY(server.listen());
        server.reply_with(ok("{\"latest\": \"2.0.1\"}"));
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        QVERIFY2(run->lines.isEmpty(), qPrintable(run->lines.join(u'\n')));
        QVERIFY(run->metadata);
        QCOMPARE(server.requests().size(), 1);
        // An HTTP/2 client opens with "PRI * HTTP/2.0", which this server would record as the
        // request line, so the comparison would show it.
        QCOMPARE(server.requests().front().request_line(), QByteArray("GET /ar/adb_update HTTP/1.1"));
    }

    void connection_refused() {
        // No extra authority is needed, because the connection is refused before TLS begins.
        UpdateEndpoint endpoint;
        endpoint.url = QUrl(QStringLiteral("https://127.0.0.1:%1/ar/adb_update").arg(closed_port()));
        const auto run = start_check(endpoint);
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "ConnectionRefused");
    }

    void rejected_certificate_data() {
        QTest::addColumn<bool>("self_signed");
        QTest::newRow("self-signed, not from the trusted authority") << true;
        QTest::newRow("signed by it, but for another host name") << false;
    }
    void rejected_certificate() {
        QFETCH(bool, self_signed);
        // The second identity is signed by the authority the check is told to trust, so the host
        // name alone must make it fail.
        HttpsTestServer server(self_signed ? pki_.self_signed : pki_.other_host);
        QVERIFY(server.listen());
        server.reply_with(ok("{\"latest\": \"9\"}"));
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "TlsError");
        // No request arrived, so the check gave up during the handshake, before it sent any HTTP.
        QVERIFY(server.requests().isEmpty());
    }

    // Without the seam the check trusts the system's store only, which has never heard of the test CA.
    void test_authority_is_not_trusted_by_default() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(ok("{\"latest\": \"9\"}"));
        // The same server and certificate succeed elsewhere through endpoint_for(); the difference
        // here is that extra_ca stays empty.
        UpdateEndpoint endpoint;
        endpoint.url = server.url();
        const auto run = start_check(endpoint);
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "TlsError");
        QVERIFY(server.requests().isEmpty());
    }

    void redirect_to_https_is_followed() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        // Built once the server listens, because the target holds the port. It is absolute, and
        // its other path lets the second request be told from the first.
        const QByteArray moved = HttpsTestServer::response(
            302, "Found", "", "Location: " + server.url(QStringLiteral("/ar/moved")).toEncoded() + "\r\n");
        server.set_responder([&server, moved](QSslSocket* socket) {
            // The server records a request before it calls the responder, so the count is already
            // 1 for the first one.
            const bool first = server.requests().size() == 1;
            HttpsTestServer::send_and_close(socket, first ? moved : ok("{\"latest\": \"2.0.1\"}"));
        });
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        QVERIFY(run->lines.isEmpty());
        QVERIFY(run->metadata);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[1].request_line(), QByteArray("GET /ar/moved HTTP/1.1"));
        // The redirected request must carry the header too.
        QCOMPARE(server.requests()[1].header("User-Agent"), QList<QByteArray>{"Lumivo"});
    }

    void redirect_to_plain_http_is_refused() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        // A real listener, so that a check that did follow the redirect would get a connection and
        // leave a trace.
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        server.reply_with(
            HttpsTestServer::response(302, "Found", "",
                                      QStringLiteral("Location: http://127.0.0.1:%1/ar/adb_update\r\n")
                                          .arg(plain.serverPort())
                                          .toLatin1()));
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "InsecureRedirect");
        // Refusing the redirect after connecting would be too late; no connection may reach the
        // plain server at all.
        QVERIFY(!plain.hasPendingConnections());
    }

    void endless_redirects_end() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(
            HttpsTestServer::response(302, "Found", "", "Location: " + server.url().toEncoded() + "\r\n"));
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "TooManyRedirects");
        // The first request and one for each redirect followed: a limit of n gives n + 1 requests
        // before the check gives up.
        QCOMPARE(server.requests().size(), UPDATE_CHECK_MAX_REDIRECTS + 1);
    }

    // Each hostile server gets one error line, no dialog, within the time bound, and the memory the
    // check holds stays small whatever the server sends.
    void hostile_servers_data() {
        QTest::addColumn<Hostile>("hostile");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("bound_ms");
        // Qt 6.4 keeps the unfinished head of a reply without limit: only the wait for data, which the
        // head's bytes do not restart, ends it, and what it holds by then depends on how fast the
        // server could send on this machine. Those rows check the time bound alone.
        QTest::addColumn<bool>("memory_bounded");

        QTest::newRow("endless chunked body")
            << Hostile::endless_chunked_body << u"TooLarge"_s << 10000 << true;
        // The bound of 4 s lies below the 5 s wait for data, so the reply must be refused on its
        // head and not by running into the time-out. The same goes for the next row.
        QTest::newRow("huge Content-Length") << Hostile::huge_content_length << u"TooLarge"_s << 4000 << true;
        QTest::newRow("Content-Length beyond any integer")
            << Hostile::content_length_beyond_any_integer << u"TooLarge"_s << 4000 << true;
        QTest::newRow("body past 1 MiB") << Hostile::body_past_the_limit << u"TooLarge"_s << 10000 << true;
        QTest::newRow("endless header line")
            << Hostile::endless_header_line << u"Timeout"_s << 10000 << false;
        QTest::newRow("endless short headers")
            << Hostile::endless_short_headers << u"Timeout"_s << 10000 << false;
        // Ends at the shorter deadline that hostile_servers() sets, since each byte arrives well
        // within the 5 s wait.
        QTest::newRow("one byte a second") << Hostile::one_byte_a_second << u"Timeout"_s << 10000 << true;
        QTest::newRow("redirect loop") << Hostile::redirect_loop << u"TooManyRedirects"_s << 10000 << true;
        QTest::newRow("redirect to http")
            << Hostile::redirect_to_http << u"InsecureRedirect"_s << 10000 << true;
        QTest::newRow("redirect to file:")
            << Hostile::redirect_to_file << u"InsecureRedirect"_s << 10000 << true;
        // The reply has no length, so it is refused like the unframed body in replies_data(),
        // although its JSON is complete.
        QTest::newRow("TLS cut without close_notify")
            << Hostile::cut_without_close_notify << u"UnframedBody"_s << 10000 << true;
        QTest::newRow("redirect with an endless body")
            << Hostile::redirect_with_endless_body << u"Timeout"_s << 10000 << true;
        QTest::newRow("deflate bomb") << Hostile::deflate_bomb << u"TooLarge"_s << 10000 << true;
    }

    // Runs one hostile server against the check with the default wait for data, then compares the
    // kind of failure, the time taken and, where it can be measured, the memory.
    void hostile_servers() {
        QFETCH(Hostile, hostile);
        QFETCH(QString, kind);
        QFETCH(int, bound_ms);
        QFETCH(bool, memory_bounded);
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        lumivo::test::behave(server, hostile);
        UpdateEndpoint endpoint = endpoint_for(server);
        // The program's 30 s would do as well; a trickle is given less so that the test is short.
        if (hostile == Hostile::one_byte_a_second)
            endpoint.deadline = 3000ms;
        // Measured from here on, after the server is set up, so that its preparation does not
        // count.
        lumivo::test::PeakMemory memory;
        // Only Linux keeps a peak that can be started anew; elsewhere the kind and the time bound are
        // checked alone.
        const bool measured = memory.reset();

        const auto run = start_check(endpoint);
        // Not WAIT_FOR_CHECK: the time the check takes is itself under test, and each row has its
        // own bound.
        QTRY_VERIFY_WITH_TIMEOUT(run->done, bound_ms);
        VERIFY_ONE_FAILURE(run, qPrintable(kind));
        // The peak belongs to the whole process, the server included. This works because flood()
        // keeps its own queue to about 256 KiB, so a large growth points to the check.
        if (measured && memory_bounded)
            QVERIFY2(memory.growth() < MEMORY_GROWTH_LIMIT, qPrintable(QString::number(memory.growth())));
    }

    // The one test at the program's own time-out: the server takes the request and never answers.
    void silent_server_times_out_after_five_seconds() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        // An empty responder leaves the connection open without a reply, so nothing but the
        // check's own time-out can end the wait.
        server.set_responder([](QSslSocket*) {});
        QElapsedTimer clock;
        clock.start();
        const auto run = start_check(endpoint_for(server));
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "Timeout");
        // The request must not be sent again after the time-out.
        QCOMPARE(server.requests().size(), 1);
        // The lower bound shows that the check waited its full 5 s and did not give up for another
        // reason.
        QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // A peer that accepts the connection but never starts the handshake.
    void silent_peer_during_connection_times_out() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        UpdateEndpoint endpoint;
        endpoint.url = QUrl(QStringLiteral("https://127.0.0.1:%1/ar/adb_update").arg(silent.serverPort()));
        endpoint.extra_ca = {pki_.authority};
        // Short, to keep the test quick.
        endpoint.timeout = 500ms;
        const auto run = start_check(endpoint);
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "Timeout");
        // The TCP connection did arrive, so the time-out came from the missing handshake and not
        // from a failed connect.
        QVERIFY(silent.hasPendingConnections());
    }

    void reply_that_stops_midway_times_out() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        // The last 10 bytes are held back while Content-Length still counts them, and the socket
        // stays open, so the check has to wait for the rest.
        const QByteArray whole = ok("{\"latest\": \"2.0.1\", \"note\": \"never finished\"}");
        server.set_responder(
            [part = whole.left(whole.size() - 10)](QSslSocket* socket) { socket->write(part); });
        const auto run = start_check(endpoint_for(server, 500ms));
        WAIT_FOR_CHECK(run);
        VERIFY_ONE_FAILURE(run, "Timeout");
    }

    // The time-out is for each wait, not for the whole reply: a reply that keeps coming is read in full
    // even when it takes longer than the time-out altogether.
    void slow_but_steady_reply_is_read() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        const QByteArray whole = ok("{\"latest\": \"2.0.1\"}");
        // The head goes out at once, with its blank line, and only the body is drawn out.
        const QByteArray head = whole.left(whole.indexOf("\r\n\r\n") + 4);
        const QByteArray body = whole.mid(head.size());
        // Works like HttpsTestServer::trickle(), but closes the connection after the last byte, as
        // the head has announced.
        server.set_responder([head, body](QSslSocket* socket) {
            socket->write(head);
            auto* drip = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, body, sent] {
                socket->write(body.mid((*sent)++, 1));
                if (*sent == body.size()) {
                    drip->stop();
                    socket->disconnectFromHost();
                }
            });
            // The body is 19 bytes, so it takes about 1.9 s: longer than the 1 s time-out, while
            // each gap is only a tenth of it.
            drip->start(100);
        });
        QElapsedTimer clock;
        clock.start();
        const auto run = start_check(endpoint_for(server, 1000ms));
        WAIT_FOR_CHECK(run);
        QVERIFY2(run->lines.isEmpty(), qPrintable(run->lines.join(u'\n')));
        QVERIFY(run->metadata);
        // Shows that the reply did outlast the time-out; a quicker one would prove nothing.
        QVERIFY(clock.elapsed() > 1000);
    }

    // The program's own report: one line on standard output, flushed at once, and nothing else.
    void failure_prints_one_line_on_standard_output() {
        UpdateEndpoint endpoint;
        endpoint.url = QUrl(QStringLiteral("https://127.0.0.1:%1/ar/adb_update").arg(closed_port()));
        // Must be in place before the check starts, because the error line is written while the
        // check runs.
        CapturedStdout captured;
        const auto run = start_check(endpoint, true);
        WAIT_FOR_CHECK(run);
        const QString out = QString::fromUtf8(captured.take());
        QVERIFY(!run->metadata);
        QVERIFY2(out.endsWith(u'\n'), qPrintable(out));
        // Takes off the last newline and splits at the rest, so that even an extra blank line
        // would make the count 2.
        const QStringList lines = out.chopped(1).split(u'\n');
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch match = ERROR_LINE.match(lines.front());
        QVERIFY2(match.hasMatch(), qPrintable(out));
        QCOMPARE(match.captured(1), QStringLiteral("ConnectionRefused"));
    }

    // A maintainer may ask for the failure in the "lumivo.update" category too (on standard error);
    // standard output keeps its one line either way.
    void failure_is_logged_only_when_asked_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("logged");
        QTest::newRow("by default") << QString() << false;
        QTest::newRow("switched on") << u"lumivo.*.debug=true"_s << true;
    }
    // Runs the same refused connection with the category off and on, and looks at standard output
    // and the log messages separately.
    void failure_is_logged_only_when_asked() {
        QFETCH(QString, rules);
        QFETCH(bool, logged);
        // Rules from the environment take precedence over setFilterRules(), so the rows could not
        // set what they test.
        if (qEnvironmentVariable("QT_LOGGING_RULES").contains(u"lumivo"_s))
            QSKIP("QT_LOGGING_RULES already names the categories");
        QLoggingCategory::setFilterRules(rules);
        // Both guards also act when a check fails and leaves the test early, so later tests find
        // the usual rules and handler.
        auto reset_rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        static QStringList messages; // the handler is a plain function; this thread alone logs here
        // The list is static and keeps the messages of the row before.
        messages.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                // Keeps messages of the program's own categories and drops others. The category
                // goes in front of the text so that the test can compare it.
                if (QByteArrayView(context.category).startsWith("lumivo."))
                    messages << QString::fromLatin1(context.category) + u": "_s + text;
            });
        auto restore_handler = qScopeGuard([previous] { qInstallMessageHandler(previous); });

        UpdateEndpoint endpoint;
        endpoint.url = QUrl(QStringLiteral("https://127.0.0.1:%1/ar/adb_update").arg(closed_port()));
        CapturedStdout captured;
        const auto run = start_check(endpoint, true);
        WAIT_FOR_CHECK(run);
        // Empty parts are skipped because the newline at the end of the line would otherwise give
        // a second one.
        const QStringList lines = QString::fromUtf8(captured.take()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(ERROR_LINE.match(lines.front()).hasMatch(), qPrintable(lines.front()));
        if (!logged) {
            // The line on standard output must not also come through the log unless it was asked
            // for.
            QCOMPARE(messages, QStringList());
            return;
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.front().startsWith(u"lumivo.update: "_s), qPrintable(messages.front()));
        QVERIFY2(messages.front().contains(u"ConnectionRefused"_s), qPrintable(messages.front()));
    }

    void success_prints_nothing() {
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(ok("{\"latest\": \"2.0.1\"}"));
        // With the program's own reporting, so that any line it wrote would land in the capture.
        CapturedStdout captured;
        const auto run = start_check(endpoint_for(server), true);
        WAIT_FOR_CHECK(run);
        // If the capture could not be read, take() returns a text in its place and this fails, so
        // an empty result means that nothing was printed.
        QCOMPARE(captured.take(), QByteArray());
        QVERIFY(run->metadata);
    }
};

// Runs the tests in a QCoreApplication, so no display is needed. The class is defined in a source
// file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
