/*
 * Drives a real WifiLink over a local socket against a scripted adb server and checks the progress
 * it reports, the signals it emits and the requests that reach the server. The files in a
 * temporary directory decide what the server answers; a test can rewrite them while the link runs.
 * A short timer stands in for the device monitor and hands the link the current listing. Each test
 * calls make() first, acts on the link, then waits in the event loop for the outcome.
 */
#include "FakeAdbServer.h"
#include "core/devices/AdbParsers.h"
#include "core/wifi/WifiLink.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using lumivo::test::FakeAdbServer;

namespace {

using Files = QMap<QString, QByteArray>;

// The phone descriptions in the tests that expect this text carry model:Pixel_7, which is where
// the name comes from.
const QString PAIRED_TEXT = u"Connected to Pixel_7"_s;

// Drops the first line of the listing, its heading. Without any newline indexOf() gives -1, so
// mid(0) returns the input unchanged.
QByteArray without_heading(const QByteArray& devices_output) {
    return devices_output.mid(devices_output.indexOf('\n') + 1);
}

// Names stages for the journal, so that expected journals can be written as plain text. The switch
// has no default, which lets the compiler warn when a stage is added without a name here.
QString stage_name(WifiProgress::Stage stage) {
    switch (stage) {
    case WifiProgress::Stage::idle:
        return u"idle"_s;
    case WifiProgress::Stage::waiting_for_phone:
        return u"waiting"_s;
    case WifiProgress::Stage::pairing:
        return u"pairing"_s;
    case WifiProgress::Stage::connecting:
        return u"connecting"_s;
    case WifiProgress::Stage::connected:
        return u"connected"_s;
    case WifiProgress::Stage::failed:
        return u"failed"_s;
    }
    return u"?"_s;
}

} // namespace

// Phones over the network against the fake adb server: each way from the user's words to the card's
// appearance, the server's failures and an old server, a USB phone switched to TCP, and what is asked
// while nobody looks.
class TestWifiLink : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The declaration order matters as well as cleanup(): members are destroyed in reverse, so the
    // link goes before the server it talks to, and the server before its directory.
    std::unique_ptr<FakeAdbServer> server_;
    std::unique_ptr<WifiLink> link_;
    // Owned by the link as its QObject parent, so it ends with the link and must not be used after
    // cleanup().
    QTimer* devices_feed_ = nullptr;
    QStringList journal_; // "stage: text" of each progress

    // Builds a fresh directory, server and link for one test or data row. The order is fixed: the
    // files are in place before the server listens, and the link needs the port that listening
    // provides. The link then runs on the short times of quick() unless the caller passes others.
    void make(const Files& files, WifiLink::Timing timing = quick()) {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        server_ = std::make_unique<FakeAdbServer>(dir_->path());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            server_->put(it.key(), it.value());
        // Tests that say nothing about devices start with an empty listing rather than with none.
        if (!files.contains(u"devices_-l"_s))
            server_->set_listing({});
        QVERIFY(server_->listen());
        link_ = std::make_unique<WifiLink>(server_->port(), timing);
        journal_.clear();
        // Connected before the test starts any action, so the journal records each progress from
        // the first one on.
        connect(link_.get(), &WifiLink::progress_changed, this,
                [this](const WifiProgress& p) { journal_.append(stage_name(p.stage) + u": "_s + p.text); });
        // What the monitor would hand on: the server's list as it changes.
        devices_feed_ = new QTimer(link_.get());
        // The link is the context object, so the slot dies with it. That keeps the lambda from
        // reading dir_ after it has been reset.
        connect(devices_feed_, &QTimer::timeout, link_.get(), [this] {
            QFile file(dir_->filePath(u"devices_-l"_s));
            // No readable listing at this moment: the link keeps what the last tick gave it, and
            // the next tick tries again.
            if (!file.open(QIODevice::ReadOnly))
                return;
            DeviceList unready = parse_device_listing(without_heading(file.readAll()));
            DeviceList ready;
            // The predicate does two things: it copies a record with a card to `ready` and has
            // removeIf() drop it, which leaves the rest in `unready`. The link gets the two lists
            // separately, as offline addresses are taken from the second.
            unready.removeIf([&ready](const DeviceRecord& d) {
                if (has_card(d))
                    ready.append(d);
                return has_card(d);
            });
            link_->take_devices(ready);
            link_->take_unready(unready);
        });
        // The listing is read again every 20 ms, so a change the server makes to it reaches the
        // link soon after, without the link sending a request.
        devices_feed_->start(20);
    }

    // Short times, so that the failures that wait for a bound end fast. Several fixed waits in the
    // tests depend on them: 200 ms of silence covers four polls at 50 ms, and the 400 ms in the
    // cancel test must exceed the pairing bound of 300 ms. The connect bound of 1 s must also stay
    // above the 100 ms that the unreachable address takes.
    static WifiLink::Timing quick() {
        WifiLink::Timing timing;
        timing.request = 5s;
        timing.connect = 1s;
        timing.pair = 300ms;
        timing.nearby_poll = 50ms;
        timing.appear = 5s;
        timing.reconnect_pause = 20ms;
        return timing;
    }

    // Reads the serials straight from the listing file, independent of what the link believes.
    // They are sorted so that a test need not know the order of the lines; an unreadable file
    // gives an empty list.
    QStringList listed_serials() const {
        QFile file(dir_->filePath(u"devices_-l"_s));
        QStringList serials;
        if (file.open(QIODevice::ReadOnly)) {
            for (const DeviceRecord& d : parse_device_lines(without_heading(file.readAll())))
                serials.append(d.serial());
        }
        serials.sort();
        return serials;
    }

    // Runs the event loop until the newest journal entry is `last`, for at most 5 s. It looks at
    // the newest entry alone, so a caller who cares about the steps before it must compare the
    // whole journal afterwards.
    bool ends_with(const QString& last) {
        return QTest::qWaitFor([&] { return !journal_.isEmpty() && journal_.last() == last; }, 5000);
    }

private Q_SLOTS:
    // QTest calls this after every test function and every data row. The link goes first because
    // its feed timer still reads from dir_ and its connection leads to the server.
    void cleanup() {
        link_.reset();
        server_.reset();
        dir_.reset();
    }

    // Connect by address and pair with code, from what the user typed to the server's last word.
    void ways_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("way"); // connect ADDRESS | pair ADDRESS CODE
        QTest::addColumn<QStringList>("journal");
        const QByteArray phone = "product:p model:Pixel_7 device:d";
        const QString connecting = u"connecting: Connecting to 10.0.0.5:5555… (adb tries for up to 10 s)"_s;
        QTest::newRow("connect") << Files{{u"phone_10.0.0.5:5555"_s, phone}} << u"connect 10.0.0.5:5555"_s
                                 << QStringList{connecting, u"connected: "_s + PAIRED_TEXT};
        // The address is already in the listing when the user asks for it; the outcome must look
        // the same as for a new connection.
        QTest::newRow("connect, already")
            << Files{{u"devices_-l"_s, FakeAdbServer::devices_output("10.0.0.5:5555 device " + phone + "\n")}}
            << u"connect 10.0.0.5:5555"_s << QStringList{connecting, u"connected: "_s + PAIRED_TEXT};
        QTest::newRow("connect refused")
            << Files{} << u"connect 10.0.0.5:5555"_s
            << QStringList{connecting, u"failed: Could not connect to 10.0.0.5:5555: the connection was "
                                       "refused. Is Wireless debugging on?"_s};
        // The server reports a failure, but the phone was reached and only waits for the user's
        // consent, so the stage is connected and the text tells the user what to do.
        QTest::newRow("connect not authenticated")
            << Files{{u"connect-answer_10.0.0.5:5555"_s, "failed to authenticate to 10.0.0.5:5555"}}
            << u"connect 10.0.0.5:5555"_s
            << QStringList{connecting, u"connected: Connected \u2014 allow debugging on the phone"_s};
        // adb tries an address nobody answers for 10 s (here 100 ms): the link waits for its word.
        QTest::newRow("connect, nobody answers")
            << Files{{u"unreachable_10.0.0.5:5555"_s, "100"}} << u"connect 10.0.0.5:5555"_s
            << QStringList{connecting, u"failed: No phone answered at 10.0.0.5:5555."_s};
        // Here no answer comes at all, so it is the link's own connect bound of 1 s that ends the
        // attempt. The user reads the same words as when the server gives up.
        QTest::newRow("connect, the server silent past its own tries")
            << Files{{u"host_connect_10.0.0.5_5555.hang"_s, {}}} << u"connect 10.0.0.5:5555"_s
            << QStringList{connecting, u"failed: No phone answered at 10.0.0.5:5555."_s};
        // The pairing file holds the code and the name the phone will have. After the code is
        // accepted the user does nothing more: the link moves on to connecting and waits for the
        // phone to appear.
        QTest::newRow("pair, then the phone connects by its mDNS name")
            << Files{{u"pairing_10.0.0.5:37000"_s, "482913 adb-R58M-AbCd12"},
                     {u"paired_adb-R58M-AbCd12"_s, phone}}
            << u"pair 10.0.0.5:37000 482913"_s
            << QStringList{u"pairing: Pairing…"_s, u"connecting: Connecting…"_s,
                           u"connected: "_s + PAIRED_TEXT};
        QTest::newRow("pair, wrong code (newer server: FAIL)")
            << Files{{u"pairing_10.0.0.5:37000"_s, "482913 adb-R58M-AbCd12"}}
            << u"pair 10.0.0.5:37000 111111"_s
            << QStringList{u"pairing: Pairing…"_s,
                           u"failed: Pairing failed: Failed: Wrong password or connection was dropped."_s};
        // The server words this failure differently from the row above, as plain text instead of a
        // FAIL reply, yet the user must read the same sentence.
        QTest::newRow("pair, wrong code (older server: text)")
            << Files{{u"pairing_10.0.0.5:37000"_s, "482913 adb-R58M-AbCd12"}, {u"old-pair-failure"_s, {}}}
            << u"pair 10.0.0.5:37000 111111"_s
            << QStringList{u"pairing: Pairing…"_s,
                           u"failed: Pairing failed: Failed: Wrong password or connection was dropped."_s};
        QTest::newRow("pair, nobody there")
            << Files{} << u"pair 10.0.0.5:37000 482913"_s
            << QStringList{u"pairing: Pairing…"_s,
                           u"failed: Pairing failed: Failed: Unable to start pairing client."_s};
        // The bound in quick() is 300 ms, but the text names whole seconds, so it is expected as 1
        // s and not as 0 s.
        QTest::newRow("pair never answers: ends at its bound")
            << Files{{u"pair-hangs"_s, {}}} << u"pair 10.0.0.5:37000 482913"_s
            << QStringList{
                   u"pairing: Pairing…"_s,
                   u"failed: The phone did not answer the pairing within 1 s: keep its pairing screen "
                   "open and try again."_s};
        // The reason comes from WifiLink itself, so this row checks that it is shown, not how it
        // is worded.
        QTest::newRow("pair on an old server")
            << Files{{u"old-server"_s, {}}} << u"pair 10.0.0.5:37000 482913"_s
            << QStringList{u"pairing: Pairing…"_s, u"failed: "_s + WifiLink::old_server_reason()};
    }
    void ways() {
        QFETCH(Files, files);
        QFETCH(QString, way);
        QFETCH(QStringList, journal);
        make(files);
        const QStringList words = way.split(u' ');
        // The result is dereferenced unchecked, so each row must hold an address that parses. The
        // port 5555 is the fallback for an address without one; the rows all name their port.
        const WifiAddress address = *parse_wifi_address(words.at(1), 5555);
        if (words.at(0) == u"connect"_s)
            link_->connect_to(address);
        else
            link_->pair(address, words.at(2));
        // First wait for the last step, then compare the whole journal: the second check catches
        // steps that are missing, repeated or out of order. The joined journal in the message
        // shows how far a failed run came.
        QVERIFY2(ends_with(journal.last()), qPrintable(journal_.join(u" | "_s)));
        QCOMPARE(journal_, journal);
        // A code is in its request alone: nothing the user is shown repeats it.
        if (words.size() > 2) {
            for (const QString& line : std::as_const(journal_))
                QVERIFY(!line.contains(words.at(2)));
        }
    }

    void qr_pairing_finds_its_phone_by_name() {
        make({{u"paired_adb-R58M-AbCd12"_s, "product:p model:Pixel_7 device:d"},
              {u"mdns-services"_s, "someone\t_adb-tls-pairing._tcp\t10.0.0.9:37000\n"}});
        // The name and password are made at run time, so the files that match them cannot be given
        // to make() and are put on the server later.
        const QrPairing qr = make_qr_pairing();
        link_->pair_by_qr(qr);
        QVERIFY(ends_with(u"waiting: Waiting for the phone…"_s));
        // Another phone's pairing service is not ours: nothing is sent to it.
        QTRY_VERIFY_WITH_TIMEOUT(server_->count_requests("host:mdns:services") >= 2, 5000);
        QCOMPARE(server_->count_requests("host:pair:"), 0);
        // The pairing must be ready before its service is listed: the link polls every 50 ms and
        // pairs as soon as it finds the name. The type is written with a final dot here, a form
        // the link must accept as well.
        server_->put(u"pairing_10.0.0.5:37001"_s, qr.password.toUtf8() + " adb-R58M-AbCd12");
        server_->put(u"mdns-services"_s, qr.name.toUtf8() + "\t_adb-tls-pairing._tcp.\t10.0.0.5:37001\n");
        QVERIFY2(ends_with(u"connected: "_s + PAIRED_TEXT), qPrintable(journal_.join(u" | "_s)));
        QCOMPARE(journal_, (QStringList{u"waiting: Waiting for the phone…"_s, u"pairing: Pairing…"_s,
                                        u"connecting: Connecting…"_s, u"connected: "_s + PAIRED_TEXT}));
        // The service stays in the list after the pairing, so this also shows that the link does
        // not pair again with a name it has already used.
        QCOMPARE(server_->count_requests("host:pair:"), 1);
        // Done: the list is no longer asked (a question already on its way aside).
        QTest::qWait(100);
        const int asked = server_->count_requests("host:mdns:services");
        QTest::qWait(200);
        QCOMPARE(server_->count_requests("host:mdns:services"), asked);
    }

    void support_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<WifiLink::Support>("support");
        QTest::newRow("browsing") << Files{} << WifiLink::Support::full;
        // The server knows the question but answers that discovery is off. That must be told apart
        // from an old server, which cannot answer the question.
        QTest::newRow("browsing off")
            << Files{{u"mdns-check"_s, "ERROR: mdns discovery disabled\n"}} << WifiLink::Support::no_browsing;
        QTest::newRow("adb 29.0.6") << Files{{u"old-server"_s, {}}} << WifiLink::Support::old_server;
    }
    void support() {
        QFETCH(Files, files);
        QFETCH(WifiLink::Support, support);
        make(files);
        link_->check_support();
        link_->check_support(); // once per server connection
        // The answer arrives through the event loop, so it is waited for. The request count that
        // follows is then final enough to show that the second call asked nothing.
        QTRY_COMPARE_WITH_TIMEOUT(link_->support(), support, 5000);
        QCOMPARE(server_->count_requests("host:mdns:check"), 1);
        if (support == WifiLink::Support::old_server) {
            // Nothing more is asked of a server that cannot answer it.
            link_->watch_nearby(true);
            QTest::qWait(200);
            QCOMPARE(server_->count_requests("host:mdns:services"), 0);
        }
    }

    void nearby_list_only_while_watched() {
        make({{u"mdns-services"_s, "adb-R58M-AbCd\t_adb-tls-connect._tcp\t10.0.0.5:41235\n"},
              {u"devices_-l"_s, FakeAdbServer::devices_output("10.0.0.8:5555 offline transport_id:3\n")}});
        // The feed runs during this wait and hands over the listing many times, which shows that
        // taking devices causes no request either.
        QTest::qWait(300);
        QCOMPARE(server_->requests().size(), 0); // nothing asked while nobody looks
        QSignalSpy nearby(link_.get(), &WifiLink::nearby_changed);
        link_->watch_nearby(true);
        QTRY_COMPARE_WITH_TIMEOUT(link_->nearby().size(), 1, 5000);
        QVERIFY(!nearby.isEmpty());
        QCOMPARE(link_->nearby().first().instance, u"adb-R58M-AbCd"_s);
        // The offline address comes from the unready half of the feed and not from the service
        // list, so it has its own wait.
        QTRY_COMPARE_WITH_TIMEOUT(link_->offline(), QStringList{u"10.0.0.8:5555"_s}, 5000);
        // A service that appears is seen at the next poll.
        server_->put(u"mdns-services"_s, "a\t_adb._tcp\t10.0.0.6:5555\nb\t_adb._tcp\t10.0.0.7:5555\n");
        // The new answer replaces the old one: the first service is gone, otherwise there would be
        // three.
        QTRY_COMPARE_WITH_TIMEOUT(link_->nearby().size(), 2, 5000);
        // After the watch ends, 100 ms let a request already under way arrive before counting; the
        // count must then stand still for four poll intervals.
        link_->watch_nearby(false);
        QTest::qWait(100);
        const int asked = server_->count_requests("host:mdns:services");
        QTest::qWait(200);
        QCOMPARE(server_->count_requests("host:mdns:services"), asked);
        // The offline addresses came from the monitor's list: the link asked for no list of its own.
        QCOMPARE(server_->count_requests("host:devices-l"), 0);
    }

    // adb 29 browses nothing, but an address it could not reach stays with it, offline.
    void offline_addresses_on_an_old_server() {
        make({{u"old-server"_s, {}},
              {u"devices_-l"_s, FakeAdbServer::devices_output("127.0.0.1:19650 offline transport_id:3\n"
                                                              "R58M offline usb:1-1 transport_id:4\n")}});
        QSignalSpy nearby(link_.get(), &WifiLink::nearby_changed);
        link_->watch_nearby(true);
        // The second argument of nearby_changed is the list of offline addresses. R58M is offline
        // as well but is a USB phone, so it must not be in it. The isEmpty() test comes first
        // because last() needs at least one recorded signal.
        QTRY_VERIFY_WITH_TIMEOUT(!nearby.isEmpty() &&
                                     nearby.last().at(1).toStringList() == QStringList{u"127.0.0.1:19650"_s},
                                 5000);
        // This test does not call check_support(): watching alone must be enough for the link to
        // find out what the server can do.
        QTRY_COMPARE_WITH_TIMEOUT(link_->support(), WifiLink::Support::old_server, 5000);
        QCOMPARE(server_->count_requests("host:mdns:services"), 0);
        // Disconnected, it leaves the list at once.
        link_->disconnect_from(u"127.0.0.1:19650"_s);
        QTRY_VERIFY_WITH_TIMEOUT(nearby.last().at(1).toStringList().isEmpty(), 5000);
    }

    void disconnect_says_what_the_server_said() {
        make({{u"devices_-l"_s, FakeAdbServer::devices_output("10.0.0.5:5555 device transport_id:3\n")}});
        QSignalSpy done(link_.get(), &WifiLink::disconnected);
        link_->disconnect_from(u"10.0.0.5:5555"_s);
        // wait() notices only signals emitted after it starts, so the test relies on the answer
        // coming through the event loop and not from within disconnect_from().
        QVERIFY(done.wait(5000));
        // An empty second argument means success. The second call finds the address gone, and the
        // server's own words are passed on in that place.
        QCOMPARE(done.last(), (QVariantList{u"10.0.0.5:5555"_s, QString()}));
        link_->disconnect_from(u"10.0.0.5:5555"_s);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(1).toString(), u"no such device '10.0.0.5:5555'"_s);
    }

    void switch_usb_phone_to_wifi_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<bool>("asks_address");
        const QByteArray usb =
            FakeAdbServer::devices_output("R58M device usb:1-1 model:Pixel_7 transport_id:1\n");
        QTest::newRow("address from ip route")
            << Files{{u"devices_-l"_s, usb},
                     {u"wifi-ip_R58M"_s, "192.168.1.20"},
                     {u"-s_R58M_shell_ip_route"_s,
                      "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.20\n"}}
            << false;
        // Only the second command has an answer here, so the link must go on to it when the route
        // gives no address. In both rows the address must be cut out of a longer line, without the
        // network, the prefix length or the broadcast address.
        QTest::newRow("address from ip addr")
            << Files{{u"devices_-l"_s, usb},
                     {u"wifi-ip_R58M"_s, "192.168.1.20"},
                     {u"-s_R58M_shell_ip_-f_inet_addr_show_wlan0"_s,
                      "    inet 192.168.1.20/24 brd 192.168.1.255 scope global wlan0\n"}}
            << false;
        // Neither shell command has an answer, so the link cannot find the address by itself and
        // has to emit address_needed.
        QTest::newRow("address asked of the user")
            << Files{{u"devices_-l"_s, usb}, {u"wifi-ip_R58M"_s, "192.168.1.20"}, {u"tcpip.delay"_s, "50"}}
            << true;
    }
    void switch_usb_phone_to_wifi() {
        QFETCH(Files, files);
        QFETCH(bool, asks_address);
        make(files);
        QSignalSpy needed(link_.get(), &WifiLink::address_needed);
        QSignalSpy switched(link_.get(), &WifiLink::switched);
        link_->switch_to_wifi(u"R58M"_s);
        if (asks_address) {
            QVERIFY(needed.wait(5000));
            // The same call again, now with the address the user typed. It has no port; the result
            // below must carry 5555, the port the phone is switched to.
            link_->switch_to_wifi(u"R58M"_s, u"192.168.1.20"_s);
        }
        // The count is checked first because wait() would miss a signal that has already been
        // recorded and would then run into its timeout.
        QVERIFY(switched.count() > 0 || switched.wait(5000));
        QCOMPARE(switched.last(), (QVariantList{u"R58M"_s, u"192.168.1.20:5555"_s, QString()}));
        QVERIFY(server_->requests().contains("tcpip:5555"));
        // Waited for and not checked at once, since the request to connect may reach the server
        // after the signal has been seen.
        QTRY_VERIFY_WITH_TIMEOUT(server_->requests().contains("host:connect:192.168.1.20:5555"), 5000);
        // The USB line came back beside the network one.
        QTRY_COMPARE_WITH_TIMEOUT(listed_serials(), (QStringList{u"192.168.1.20:5555"_s, u"R58M"_s}), 5000);
    }

    void cancel_forgets_the_pairing() {
        make({{u"pair-hangs"_s, {}}});
        link_->pair(*parse_wifi_address(u"10.0.0.5:37000"_s, std::nullopt), u"482913"_s);
        // The request must have reached the server before cancel(), so that a pairing under way is
        // cancelled and not one that was never sent.
        QTRY_COMPARE_WITH_TIMEOUT(server_->count_requests("host:pair:"), 1, 5000);
        link_->cancel();
        // Checked without a wait: cancel() must be back at idle when it returns.
        QCOMPARE(link_->progress().stage, WifiProgress::Stage::idle);
        QTest::qWait(400); // past the pairing's bound: a cancelled pairing says nothing more
        QCOMPARE(link_->progress().stage, WifiProgress::Stage::idle);
    }
};

// The guiless main provides a QCoreApplication, whose event loop the sockets, timers and signal
// spies need. The moc file is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestWifiLink)
#include "tst_wifi_link.moc"
