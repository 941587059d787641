/*
 * Turns a Hostile value into a responder on an HttpsTestServer, which then runs for each request
 * the server reads. Floods, the trickle and the cut go through the server's static senders, while
 * the plain redirects are whole responses that close the connection. The oversized lengths and the
 * deflate stream are written straight to the socket, which stays open. Responders run after
 * behave() has returned, so they hold copies of the bytes they send. The server must be listening
 * before behave() is called, because the redirects put its port into their targets.
 */
#include "HostileServer.h"

#include <QSslSocket>

#include <functional>

namespace lumivo::test {

// 64 MiB of spaces in a zlib stream of about 64 KiB, which is what "deflate" means in HTTP.
const QByteArray& deflate_bomb() {
    // The 64 MiB input is a temporary, freed once it is compressed, but it still lifts the
    // process's peak memory while it lives.
    static const QByteArray bomb =
        qCompress(QByteArray(64 * 1024 * 1024, ' '), 9).mid(4); // without Qt's size
    return bomb;
}

void behave(HttpsTestServer& server, Hostile hostile) {
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    const QByteArray filler(16 * 1024, 'x');
    const auto respond = [&server](std::function<void(QSslSocket*)> responder) {
        server.set_responder(std::move(responder));
    };
    const auto redirect_to = [&server](const QByteArray& location) {
        server.reply_with(HttpsTestServer::response(302, "Found", "", "Location: " + location + "\r\n"));
    };
    switch (hostile) {
    case Hostile::endless_chunked_body:
        // The filler is 16384 bytes, hexadecimal 4000, so each piece is "4000", a line end, the
        // filler and a line end. No chunk of size 0 follows, so the body has no end.
        respond([=](QSslSocket* socket) {
            HttpsTestServer::flood(socket, status + "Transfer-Encoding: chunked\r\n\r\n",
                                   QByteArray::number(filler.size(), 16) + "\r\n" + filler + "\r\n",
                                   FLOOD_BUDGET);
        });
        break;
    case Hostile::huge_content_length:
        // The head alone: a check that waited for the body would run into the time-out instead.
        respond([=](QSslSocket* socket) {
            // This length still fits a signed 64-bit integer, so it can be read as a number and
            // has to be refused for its size.
            socket->write(status + "Content-Length: 999999999999999999\r\n\r\n");
        });
        break;
    case Hostile::content_length_beyond_any_integer:
        respond([=](QSslSocket* socket) {
            // No 64-bit integer holds this length, so a reader that lets the number fail or wrap
            // must still refuse the reply.
            socket->write(status + "Content-Length: 99999999999999999999999999\r\n\r\n");
        });
        break;
    case Hostile::body_past_the_limit:
        respond([=](QSslSocket* socket) {
            // With neither a length nor chunks, the body runs to the close, so its size shows only
            // by counting what arrives.
            HttpsTestServer::flood(socket, status + "\r\n", filler, FLOOD_BUDGET);
        });
        break;
    case Hostile::endless_header_line:
        respond([=](QSslSocket* socket) {
            // The header line never gets its line end, so the head stays unfinished.
            HttpsTestServer::flood(socket, status + "X-Endless: ", filler, FLOOD_BUDGET);
        });
        break;
    case Hostile::endless_short_headers:
        respond([=](QSslSocket* socket) {
            // Every line here is complete, 8 bytes long and 8 KiB to a piece, but the blank line
            // that would end the head never comes.
            HttpsTestServer::flood(socket, status, QByteArray("X-A: b\r\n").repeated(1024), FLOOD_BUDGET);
        });
        break;
    case Hostile::one_byte_a_second:
        respond([](QSslSocket* socket) {
            // The whole body would take 100 seconds, yet each pause is one second, well under the
            // 5 s wait for data. That leaves the overall deadline to end it.
            HttpsTestServer::trickle(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
                                     QByteArray(100, ' '), 1000);
        });
        break;
    case Hostile::redirect_loop:
        // The target is the address just asked for, so following it brings the same answer again.
        redirect_to(server.url().toEncoded());
        break;
    case Hostile::redirect_to_http:
        redirect_to("http://127.0.0.1:" + QByteArray::number(server.port()) + "/ar/adb_update");
        break;
    case Hostile::redirect_to_file:
        redirect_to("file:///etc/hostname");
        break;
    case Hostile::redirect_with_endless_body:
        respond([=, &server](QSslSocket* socket) {
            // The head is complete and names a valid target, but the redirect's own body goes on
            // until the budget is spent.
            HttpsTestServer::flood(socket,
                                   "HTTP/1.1 302 Found\r\nLocation: " + server.url().toEncoded() + "\r\n\r\n",
                                   filler, FLOOD_BUDGET);
        });
        break;
    case Hostile::deflate_bomb:
        respond([=](QSslSocket* socket) {
            const QByteArray& bomb = deflate_bomb();
            // Content-Length gives the compressed size, about 64 KiB, so the length alone looks
            // harmless and only the inflated size goes past the limit.
            socket->write(status + "Content-Encoding: deflate\r\nContent-Length: " +
                          QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb);
        });
        break;
    case Hostile::cut_without_close_notify:
        // A body that runs to the close: only TLS's close_notify tells its end from a cut.
        respond([=](QSslSocket* socket) {
            // The JSON is whole and names a newer version, so a check that overlooked the missing
            // end would report it.
            HttpsTestServer::send_and_cut(socket, status + "\r\n{\"latest\": \"2.0.1\"}");
        });
        break;
    }
}

} // namespace lumivo::test
