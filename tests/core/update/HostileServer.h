#pragma once

#include "HttpsTestServer.h"

#include <QByteArray>
#include <QMetaType>

namespace lumivo::test {

// What a hostile server does once the request has arrived.
enum class Hostile {
    endless_chunked_body,
    huge_content_length,
    content_length_beyond_any_integer,
    body_past_the_limit,
    endless_header_line,
    endless_short_headers,
    one_byte_a_second,
    redirect_loop,
    redirect_to_http,
    redirect_to_file,
    cut_without_close_notify,
    redirect_with_endless_body,
    deflate_bomb,
};

// The most that a flooding server sends: far beyond what a check may take in, so that a check that
// kept reading would show in the memory it holds.
constexpr qint64 FLOOD_BUDGET = 128 * 1024 * 1024;

// A deflate stream that inflates to 64 MiB. Call it once ahead of any measurement: it is made on the
// first call.
const QByteArray& deflate_bomb();

// Sets the server up to answer every request the hostile way.
void behave(HttpsTestServer& server, Hostile hostile);

} // namespace lumivo::test

Q_DECLARE_METATYPE(lumivo::test::Hostile)
