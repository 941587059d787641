/*
 * Pairs, connects and disconnects phones over Wi-Fi by sending requests to the adb server and
 * turning the answers into progress and signals. Pairing and connecting form one job at a time:
 * cancel() clears the old one, and each new one starts with it. An accepted request does not end
 * the job: it then waits until the device list shows the phone, or a timer runs out. The server's
 * list of nearby services is polled only while something needs it, so update_polling() has to
 * follow each change to that need. Disconnecting and switching a phone to TCP run beside the job
 * and report through signals of their own.
 */
#include "core/wifi/WifiLink.h"

#include <QTimer>

namespace lumivo {

namespace {

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// What an exchange that got no answer says to the user.
QString no_answer(const AdbResult& result) {
    switch (result.outcome) {
    case AdbResult::Outcome::no_server:
        return QStringLiteral("The adb server is not running.");
    case AdbResult::Outcome::timed_out:
        return QStringLiteral("The adb server did not answer in time.");
    case AdbResult::Outcome::failed:
        return one_line_for_display(result.message.trimmed());
    default:
        return QStringLiteral("The adb server's answer made no sense: %1")
            .arg(one_line_for_display(result.message));
    }
}

// A server that lacks a service reports an ordinary failure; only the text tells it from other
// refusals.
bool is_unknown_service(const AdbResult& result) {
    return result.outcome == AdbResult::Outcome::failed &&
           result.message.contains(QLatin1String("unknown host service"));
}

} // namespace

WifiLink::WifiLink(quint16 port, QObject* parent) : WifiLink(port, Timing{}, parent) {}

WifiLink::WifiLink(quint16 port, const Timing& timing, QObject* parent)
    : QObject(parent), port_(port), timing_(timing), poll_(new QTimer(this)), appear_(new QTimer(this)) {
    poll_->setTimerType(Qt::PreciseTimer);
    connect(poll_, &QTimer::timeout, this, &WifiLink::poll_nearby);
    appear_->setSingleShot(true);
    appear_->setTimerType(Qt::PreciseTimer);
    // Runs when the device list has not shown the wanted phone within timing_.appear after the
    // server's yes; find_phone() stops the timer when it does.
    connect(appear_, &QTimer::timeout, this, [this] {
        if (wanted_address_ && offline_.contains(wanted_address_->text())) {
            // The server took the address, but no phone ever spoke there: it stays listed offline.
            set_progress(
                WifiProgress::Stage::failed,
                QStringLiteral("No phone answered at %1.").arg(one_line_for_display(wanted_address_->text())),
                wanted_address_->text());
        } else if (wanted_address_) {
            // The server said connected; the phone may still be asking to allow debugging.
            set_progress(
                WifiProgress::Stage::connected,
                QStringLiteral("Connected to %1").arg(one_line_for_display(wanted_address_->text())));
        } else {
            // No address is wanted here, so the wait came from on_paired(), which knows the phone
            // by its guid.
            set_progress(WifiProgress::Stage::failed,
                         QStringLiteral("Paired, but the phone has not connected: check that Wireless "
                                        "debugging is still on, then connect it from the nearby list."));
        }
        // Cleared only now, since the texts above read the address. From here on a phone that
        // turns up late no longer changes the progress.
        wanted_address_.reset();
        wanted_guid_.clear();
        update_polling();
    });
}

// The owner decides how long an exchange matters: those under job_ are abandoned by cancel(),
// while those without an owner belong to the link and outlast the job.
AdbExchange* WifiLink::ask(const QList<QByteArray>& requests, AdbExchange::Reply reply,
                           std::chrono::milliseconds timeout, AdbExchange::Done done, QObject* owner) {
    return AdbExchange::start(owner ? owner : this, port_, requests, reply, timeout, std::move(done));
}

void WifiLink::check_support() {
    // update_polling() may call this many times before the answer is in; `checking_` keeps that to
    // one question.
    if (support_ != Support::unknown || checking_)
        return;
    checking_ = true;
    ask({"host:mdns:check"}, AdbExchange::Reply::frame, timing_.request, [this](const AdbResult& result) {
        checking_ = false;
        Support support = Support::unknown;
        if (result.ok())
            support = mdns_browsing(result.payload) ? Support::full : Support::no_browsing;
        else if (result.outcome == AdbResult::Outcome::failed)
            support = Support::old_server; // adb before platform-tools 30 knows no mDNS service
        // With no server or no answer in time, support stays unknown and this returns without
        // update_polling(), which would ask again at once and so go round without a pause.
        if (support == support_)
            return;
        support_ = support;
        update_polling();
        Q_EMIT support_changed(support_);
    });
}

// Back to unknown, so that the next update_polling() that finds the list wanted asks the server
// afresh.
void WifiLink::forget_support() {
    if (support_ == Support::unknown)
        return;
    support_ = Support::unknown;
    Q_EMIT support_changed(support_);
}

void WifiLink::set_progress(WifiProgress::Stage stage, const QString& text, const QString& address) {
    const WifiProgress progress{stage, text, address};
    // Repeating the same stage, text and address emits nothing, so callers need not check first.
    if (progress == progress_)
        return;
    progress_ = progress;
    Q_EMIT progress_changed(progress_);
}

void WifiLink::cancel() {
    if (job_) {
        // deleteLater() acts only once the event loop gets to it, so the exchanges are abandoned
        // first rather than left running until then.
        for (AdbExchange* exchange : job_->findChildren<AdbExchange*>(Qt::FindDirectChildrenOnly))
            exchange->abandon();
        job_->deleteLater();
    }
    job_ = nullptr;
    qr_.reset();
    pairing_with_.clear();
    wanted_guid_.clear();
    wanted_address_.reset();
    connect_sent_ = false;
    appear_->stop();
    set_progress(WifiProgress::Stage::idle, {});
    // Last, because the need for the list hangs on the fields cleared above: polling stops here
    // unless the list is being watched.
    update_polling();
}

void WifiLink::watch_nearby(bool on) {
    // Taken before `watching_` changes: a second call with true emits nothing.
    const bool starts = on && !watching_;
    watching_ = on;
    update_polling();
    // The offline addresses are known already: they show at once, whatever the server browses.
    if (starts)
        Q_EMIT nearby_changed(nearby_, offline_);
}

// The list has three uses: showing it, finding the phone that scanned the QR code, and finding the
// connect address of a phone just paired. The last ends once the connect request is sent.
bool WifiLink::wants_nearby() const {
    return watching_ || qr_ || (!wanted_guid_.isEmpty() && !connect_sent_);
}

// Call after any change to what wants_nearby() reads or to support_. With support unknown it only
// asks; the answer in check_support() calls back here, and polling starts then.
void WifiLink::update_polling() {
    // The list is asked only of a server that said it browses.
    if (wants_nearby() && support_ == Support::unknown)
        check_support();
    if (!wants_nearby() || support_ != Support::full) {
        poll_->stop();
        return;
    }
    // A running timer is left alone, as a restart would put off its next tick. A new one is helped
    // by a question at once, since its first tick comes only after a full interval.
    if (!poll_->isActive()) {
        poll_->start(timing_.nearby_poll);
        poll_nearby();
    }
}

void WifiLink::poll_nearby() {
    if (nearby_asked_)
        return; // one question at a time: a slow server is not asked twice as often
    nearby_asked_ = true;
    ask({"host:mdns:services"}, AdbExchange::Reply::frame, timing_.request, [this](const AdbResult& result) {
        // Cleared on failures too, or no further question would ever be sent.
        nearby_asked_ = false;
        if (is_unknown_service(result)) {
            support_ = Support::old_server;
            update_polling();
            Q_EMIT support_changed(support_);
            return;
        }
        // One failed question keeps the last list; the next tick asks again.
        if (!result.ok())
            return;
        on_nearby(parse_mdns_services(result.payload));
    });
}

// Kept even while nobody watches, because the appear timer reads it to tell an address where no
// phone spoke.
void WifiLink::take_unready(const DeviceList& unready) {
    QStringList offline = offline_wifi_serials(unready);
    if (offline == offline_)
        return;
    offline_ = std::move(offline);
    if (watching_)
        Q_EMIT nearby_changed(nearby_, offline_);
}

void WifiLink::on_nearby(const QList<NearbyService>& services) {
    const bool changed = services != nearby_;
    nearby_ = services;
    if (changed && watching_)
        Q_EMIT nearby_changed(nearby_, offline_);
    // Gone through even when the list is unchanged: a QR pairing or a wanted guid may be newer
    // than the last answer, and its phone already listed.
    for (const NearbyService& service : services) {
        if (qr_ && pairing_with_.isEmpty() && service.kind == NearbyService::Kind::pairing &&
            service.instance == qr_->name) {
            // qr_ stays set until the pairing is answered, so this mark is what keeps the next
            // poll from sending the request again.
            pairing_with_ = service.instance;
            set_progress(WifiProgress::Stage::pairing, QStringLiteral("Pairing…"));
            send_pair(service.address, qr_->password);
        }
        if (!wanted_guid_.isEmpty() && !connect_sent_ && service.kind == NearbyService::Kind::connect &&
            service.instance == wanted_guid_) {
            // The server connects a paired phone by itself once it sees it; asking as well costs
            // nothing ("already connected") and spares the wait for its next browse.
            connect_sent_ = true;
            // The answer is ignored: success shows in the device list, and otherwise the appear
            // timer ends the wait.
            ask(
                {"host:connect:" + utf8(service.address.text())}, AdbExchange::Reply::frame, timing_.request,
                [](const AdbResult&) {}, job_);
            update_polling();
        }
    }
}

void WifiLink::pair(const WifiAddress& address, const QString& code) {
    cancel();
    // Must exist before send_pair(): with a null owner the exchange would belong to the link, and
    // cancel() would not reach it.
    job_ = new QObject(this);
    // Only a server known to be old is refused beforehand. With support still unknown the request
    // is sent, and its answer settles the matter.
    if (support_ == Support::old_server) {
        set_progress(WifiProgress::Stage::failed, old_server_reason());
        return;
    }
    set_progress(WifiProgress::Stage::pairing, QStringLiteral("Pairing…"));
    send_pair(address, code);
}

// Sends no pairing request itself. on_nearby() does so once a pairing service with the name from
// the QR code is listed.
void WifiLink::pair_by_qr(const QrPairing& qr) {
    cancel();
    job_ = new QObject(this);
    if (support_ == Support::old_server) {
        set_progress(WifiProgress::Stage::failed, old_server_reason());
        return;
    }
    qr_ = qr;
    set_progress(WifiProgress::Stage::waiting_for_phone, QStringLiteral("Waiting for the phone…"));
    // After qr_ is set, since that is what makes the list wanted.
    update_polling();
}

void WifiLink::send_pair(const WifiAddress& address, const QString& secret) {
    const QByteArray request = "host:pair:" + utf8(secret) + ':' + utf8(address.text());
    ask(
        {request}, AdbExchange::Reply::until_close, timing_.pair,
        [this](const AdbResult& result) {
            // This also ends the QR code's claim on the nearby list, which is why every way out of
            // here calls update_polling(), on_paired() included.
            qr_.reset(); // a password serves once
            if (is_unknown_service(result)) {
                support_ = Support::old_server;
                Q_EMIT support_changed(support_);
                set_progress(WifiProgress::Stage::failed, old_server_reason());
                update_polling();
                return;
            }
            if (result.outcome == AdbResult::Outcome::timed_out) {
                // The time is rounded up, so that a limit of 1500 ms reads as 2 s and not as 1 s.
                set_progress(
                    WifiProgress::Stage::failed,
                    QStringLiteral("The phone did not answer the pairing within %1 s: keep its pairing "
                                   "screen open and try again.")
                        .arg(std::chrono::ceil<std::chrono::seconds>(timing_.pair).count()));
                update_polling();
                return;
            }
            if (!result.ok()) {
                set_progress(WifiProgress::Stage::failed,
                             QStringLiteral("Pairing failed: ") + no_answer(result));
                update_polling();
                return;
            }
            on_paired(read_pair_answer(result.payload));
        },
        job_);
}

void WifiLink::on_paired(const PairAnswer& answer) {
    if (answer.outcome != PairAnswer::Outcome::paired) {
        const QString why = answer.text.isEmpty() ? QStringLiteral("the server gave no reason") : answer.text;
        set_progress(WifiProgress::Stage::failed, QStringLiteral("Pairing failed: ") + why);
        update_polling();
        return;
    }
    set_progress(WifiProgress::Stage::connecting, QStringLiteral("Connecting…"));
    wanted_guid_ = answer.guid;
    // An earlier request must not count for this phone: while this is true, on_nearby() sends no
    // connect.
    connect_sent_ = false;
    if (wanted_guid_.isEmpty()) {
        // A server that names no phone: it connects by itself all the same, but the card cannot be told.
        set_progress(WifiProgress::Stage::connected, QStringLiteral("Paired: the phone connects by itself."));
        update_polling();
        return;
    }
    // Two things now run side by side: on_nearby() looks for the phone's connect service, and
    // take_devices() for the phone itself. If wait_for_phone() finds it listed already, polling is
    // settled again there.
    update_polling();
    wait_for_phone();
}

// support_ is not looked at: the address is given, so the nearby list is not needed.
void WifiLink::connect_to(const WifiAddress& address) {
    cancel();
    job_ = new QObject(this);
    set_progress(WifiProgress::Stage::connecting,
                 QStringLiteral("Connecting to %1\u2026 (adb tries for up to %2 s)")
                     .arg(one_line_for_display(address.text()))
                     .arg(ADB_CONNECT_SECONDS),
                 address.text());
    connect_job(address);
}

void WifiLink::connect_failed(const QString& text, const WifiAddress& address) {
    set_progress(WifiProgress::Stage::failed, text, address.text());
}

void WifiLink::connect_job(const WifiAddress& address) {
    ask(
        {"host:connect:" + utf8(address.text())}, AdbExchange::Reply::frame, timing_.connect,
        [this, address](const AdbResult& result) {
            if (result.outcome == AdbResult::Outcome::timed_out) {
                // Past the server's own tries: nobody answered there.
                connect_failed(
                    QStringLiteral("No phone answered at %1.").arg(one_line_for_display(address.text())),
                    address);
                return;
            }
            if (!result.ok()) {
                connect_failed(no_answer(result), address);
                return;
            }
            const WifiAnswer answer = read_connect_answer(result.payload, address.text());
            if (answer.outcome == WifiAnswer::Outcome::unauthorized) {
                // The phone is there and its card shows; only its own question is left.
                set_progress(WifiProgress::Stage::connected, answer.text, address.text());
                return;
            }
            if (!answer.ok()) {
                connect_failed(answer.text, address);
                return;
            }
            // Set only after the server's yes, so a device list that arrives earlier cannot end
            // the job. "Connected" waits for the phone in the list or for the appear timer.
            wanted_address_ = address;
            wait_for_phone();
        },
        job_);
}

// The last list is searched first: the phone may have been listed before the answer came, and then
// no later list need mention a change.
void WifiLink::wait_for_phone() {
    if (!find_phone(devices_))
        appear_->start(timing_.appear);
}

bool WifiLink::find_phone(const DeviceList& devices) {
    if (!wanted_address_ && wanted_guid_.isEmpty())
        return false;
    for (const DeviceRecord& device : devices) {
        const QString serial = device.serial();
        const bool by_address = wanted_address_ && serial == wanted_address_->text();
        // A phone found by mDNS has its guid, a dot and the service type as serial. The dot
        // matters: guid "adb-X1" must not match "adb-X10._adb-tls-connect._tcp".
        const bool by_name = !wanted_guid_.isEmpty() && serial.startsWith(wanted_guid_ + u'.');
        // A phone listed in another state, such as offline, does not end the wait.
        if ((by_address || by_name) && device.state() == DeviceRecord::State::device) {
            appear_->stop();
            wanted_address_.reset();
            wanted_guid_.clear();
            set_progress(WifiProgress::Stage::connected,
                         QStringLiteral("Connected to ") + device.display_model());
            update_polling();
            return true;
        }
    }
    return false;
}

void WifiLink::take_devices(const DeviceList& devices) {
    // Kept for wait_for_phone(), which may start looking only after this list has come.
    devices_ = devices;
    find_phone(devices_);
}

void WifiLink::disconnect_from(const QString& serial) {
    // Not under job_, so a pairing or connection begun meanwhile does not drop the answer. Each
    // way out emits disconnected() once, with an empty text for success.
    ask({"host:disconnect:" + utf8(serial)}, AdbExchange::Reply::frame, timing_.request,
        [this, serial](const AdbResult& result) {
            if (!result.ok()) {
                Q_EMIT disconnected(serial, no_answer(result));
                return;
            }
            const std::optional<QString> refusal = disconnect_refusal(result.payload);
            // The address is dropped at once rather than with the next device list. removeAll()
            // stands before `watching_` so that it also runs while nobody watches.
            if (!refusal && offline_.removeAll(serial) > 0 && watching_)
                Q_EMIT nearby_changed(nearby_, offline_);
            Q_EMIT disconnected(serial, refusal.value_or(QString()));
        });
}

// Three steps: find the phone's address, restart its adbd on TCP, connect to it. A given `ip`
// skips the first. It ends with switched(), carrying the new address or a reason, or with
// address_needed() when the phone's output shows no address.
void WifiLink::switch_to_wifi(const QString& serial, const QString& ip) {
    if (ip.isEmpty())
        read_address(serial, 0);
    else
        restart_on_tcp(serial, ip);
}

void WifiLink::read_address(const QString& serial, int attempt) {
    const QByteArray command = attempt == 0 ? "shell:ip route" : "shell:ip -f inet addr show wlan0";
    // Both requests go over one connection: the first ties it to the phone, the second then runs
    // there.
    ask({"host:transport:" + utf8(serial), command}, AdbExchange::Reply::until_close, timing_.request,
        [this, serial, attempt](const AdbResult& result) {
            if (!result.ok()) {
                Q_EMIT switched(serial, {}, no_answer(result));
                return;
            }
            const QString output = QString::fromUtf8(result.payload);
            const QString ip = attempt == 0 ? wifi_ip_from_route(output) : wifi_ip_from_addr(output);
            // The route table is tried first, then the address of wlan0. Only output without an
            // address leads on to the next try; a failed exchange ends the switch.
            if (!ip.isEmpty())
                restart_on_tcp(serial, ip);
            else if (attempt == 0)
                read_address(serial, 1);
            else
                Q_EMIT address_needed(serial);
        });
}

void WifiLink::restart_on_tcp(const QString& serial, const QString& ip) {
    QString why;
    // Checked before the phone is touched, so a bad address does not cost it a restart.
    const std::optional<WifiAddress> address = parse_wifi_address(ip, DEFAULT_ADB_PORT, &why);
    if (!address) {
        Q_EMIT switched(serial, {}, why);
        return;
    }
    // The port comes from the parsed address, so that the phone listens where connect_switched()
    // will call.
    ask({"host:transport:" + utf8(serial), "tcpip:" + QByteArray::number(address->port)},
        AdbExchange::Reply::until_close, timing_.request, [this, serial, address](const AdbResult& result) {
            const QString text = one_line_for_display(QString::fromUtf8(result.payload).trimmed());
            // Any other output is the phone's refusal and is passed on as the reason.
            if (!result.ok() || !text.startsWith(QLatin1String("restarting"))) {
                Q_EMIT switched(serial, {}, result.ok() ? text : no_answer(result));
                return;
            }
            connect_switched(serial, *address, timing_.reconnect_tries);
        });
}

// `tries_left` includes this try: with 3, two failures are each followed by a pause and the third
// is reported.
void WifiLink::connect_switched(const QString& serial, const WifiAddress& address, int tries_left) {
    ask({"host:connect:" + utf8(address.text())}, AdbExchange::Reply::frame, timing_.connect,
        [this, serial, address, tries_left](const AdbResult& result) {
            const WifiAnswer answer = result.ok()
                                          ? read_connect_answer(result.payload, address.text())
                                          : WifiAnswer{WifiAnswer::Outcome::failed, no_answer(result)};
            if (answer.ok()) {
                Q_EMIT switched(serial, address.text(), {});
                return;
            }
            // adbd needs a moment to listen on TCP after its restart.
            if (tries_left > 1) {
                // With `this` as context, the waiting try is dropped if the link is destroyed
                // during the pause.
                QTimer::singleShot(timing_.reconnect_pause, Qt::PreciseTimer, this,
                                   [this, serial, address, tries_left] {
                                       connect_switched(serial, address, tries_left - 1);
                                   });
                return;
            }
            Q_EMIT switched(serial, {}, answer.text);
        });
}

} // namespace lumivo
