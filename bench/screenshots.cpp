// Renders the real window in its main states for the README, on the X server named by DISPLAY (an
// 800 × 800 Xvfb without a window manager, see scripts/screenshots), with fake adb and scrcpy behind
// a "Darwin" host. Dialogs are separate windows centred on the screen, so those shots are taken from
// the screen over the main window's area.
//
// Usage: lumivo_screenshots OUTPUT_DIR
#include "BenchWindow.h"
#include "FakeTools.h"
#include "gui/app/MainWindow.h"
#include "gui/cards/DeviceCard.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "support/TestHost.h"

#include "gui/update/UpdateDialog.h"
#include "gui/wifi/WifiDialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

QString output_dir;
bool failed = false;

bool wait_for(const std::function<bool()>& condition, int timeout_ms = 15000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeout_ms)
        QTest::qWait(20);
    return condition();
}

void save(const QImage& image, const QString& name) {
    const QString path = QDir(output_dir).filePath(name + u".png"_s);
    // Quality 0 asks PNG for its strongest (still lossless) compression.
    if (image.isNull() || !image.save(path, "PNG", 0)) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
        failed = true;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void shoot_window(MainWindow* window, const QString& name) {
    QTest::qWait(100); // let the last layout and paint through
    save(window->grab().toImage(), name);
}

// What the screen shows over the window: the window and any dialog above it. Without a window
// manager a dialog has no frame and its dark background melts into the window's, so its edge is
// drawn in the border colour, where a frame would be.
void shoot_screen(MainWindow* window, const QString& name) {
    QTest::qWait(200);
    const QRect area = window->frameGeometry();
    QImage shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QPainter painter(&shot);
    painter.setPen(qcolor(BORDER));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && qobject_cast<QDialog*>(top))
            painter.drawRect(top->frameGeometry().translated(-area.topLeft()).adjusted(0, 0, -1, -1));
    painter.end();
    save(shot, name);
}

struct Scene {
    explicit Scene(const QString& system = u"Darwin"_s) : host(std::make_unique<test::ScopedHost>(system)) {}

    std::unique_ptr<test::ScopedHost> host;
    std::unique_ptr<test::FakeTools> tools = std::make_unique<test::FakeTools>(*host);
    QPointer<MainWindow> window;

    MainWindow* open() {
        window = bench::make_window();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        window->move(screen.center() - window->rect().center());
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            failed = true;
        return window;
    }

    ~Scene() {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void answer_device(test::FakeTools& tools, const QString& serial, const QByteArray& maker,
                   const QByteArray& model, int battery) {
    const QString prefix = u"-s_"_s + serial + u"_shell_"_s;
    tools.answer(prefix + u"getprop_ro.product.model"_s, model + "\n");
    tools.answer(prefix + u"getprop_ro.product.manufacturer"_s, maker + "\n");
    tools.answer(prefix + u"getprop_ro.build.version.release"_s, "14\n");
    tools.answer(prefix + u"wm_size"_s, "Physical size: 1080x2400\n");
    tools.answer(prefix + u"dumpsys_battery"_s,
                 "Current Battery Service state:\n  level: " + QByteArray::number(battery) + "\n");
}

void three_devices(test::FakeTools& tools) {
    answer_device(tools, u"39211FDH2008LT"_s, "Google", "Pixel 8 Pro", 86);
    answer_device(tools, u"R5CW30ABCDE"_s, "samsung", "SM-S918B", 12);
    tools.set_listing({u"39211FDH2008LT device usb:1-1 product:husky model:Pixel_8_Pro transport_id:1"_s,
                       u"R5CW30ABCDE device usb:1-2 product:dm3q model:SM_S918B transport_id:2"_s,
                       u"0A141FDD4003FX unauthorized usb:1-3 transport_id:3"_s});
}

void tools_missing() {
    Scene scene;
    MainWindow* window = scene.open();
    shoot_window(window, u"tool-missing"_s);
}

void no_devices() {
    Scene scene;
    scene.tools->install_adb();
    scene.tools->install_scrcpy();
    scene.tools->set_listing({});
    MainWindow* window = scene.open();
    // A window that has had the server's first (empty) list, not one still connecting to it.
    const DeviceMonitor* monitor = window->findChild<DeviceMonitor*>();
    if (!wait_for([&] { return monitor && monitor->server_state() == DeviceMonitor::ServerState::listing; }))
        failed = true;
    shoot_window(window, u"no-devices"_s);
}

// Both tools in place and the three devices' cards on show.
MainWindow* open_with_three_cards(Scene& scene) {
    scene.tools->install_adb();
    scene.tools->install_scrcpy();
    three_devices(*scene.tools);
    MainWindow* window = scene.open();
    if (!wait_for([&] { return window->findChildren<DeviceCard*>().size() == 3; }))
        failed = true;
    return window;
}

void devices() {
    Scene scene;
    shoot_window(open_with_three_cards(scene), u"devices"_s);
}

void mirror_with_install() {
    Scene scene;
    scene.tools->install_adb();
    // The install waits until the launch toast has gone, and the mirror then keeps running.
    const QString go = scene.tools->path(u"go"_s);
    scene.tools->install_scrcpy(uR"([{"out": "INFO: Renderer: opengl\n"}, {"wait": "%1"},
        {"out": "INFO: Installing app-release.apk...\n"}, {"sleep": 300},
        {"out": "INFO: app-release.apk successfully installed\n"}, {"hold": 1}])"_s.arg(go));
    three_devices(*scene.tools);
    MainWindow* window = scene.open();
    if (!wait_for([&] { return window->findChildren<DeviceCard*>().size() == 3; })) {
        failed = true;
        return;
    }
    QTest::mouseClick(window->findChildren<DeviceCard*>().first(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(3300);
    scene.tools->touch(u"go"_s);
    if (!wait_for([&] { return !window->findChildren<InstallPopup*>().isEmpty(); }))
        failed = true;
    shoot_screen(window, u"mirror-install"_s);
}

// A file dropped on a card, as a file manager's drag would drop it: an APK's first bytes, then filler.
void drop_apk(Scene& scene, DeviceCard* card, const QString& name, int size) {
    QByteArray bytes("PK\x03\x04", 4);
    bytes.append(QByteArray(size - 4, 'x'));
    const QString path = scene.tools->path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        failed = true;
        return;
    }
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(card->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &enter);
    QDropEvent drop(QPointF(card->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &drop);
}

void install_in_progress() {
    Scene scene;
    // The device takes the bytes and then thinks it over: the bar says it verifies.
    scene.tools->server().put(u"install-answer_39211FDH2008LT.hang"_s, "");
    MainWindow* window = open_with_three_cards(scene);
    DeviceCard* card = window->findChildren<DeviceCard*>().first();
    drop_apk(scene, card, u"app-release.apk"_s, 8 * 1024 * 1024);
    drop_apk(scene, card, u"app-debug.apk"_s, 1024 * 1024);
    auto* status = window->findChild<QLabel*>(u"apkStatusLabel"_s);
    if (!wait_for([&] { return status->text().startsWith(u"Verifying on"_s); }))
        failed = true;
    shoot_window(window, u"install-progress"_s);
}

void install_failed() {
    Scene scene;
    scene.tools->server().put(
        u"install-answer_39211FDH2008LT"_s,
        "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 41 is older than "
        "current 42]\n");
    MainWindow* window = open_with_three_cards(scene);
    DeviceCard* card = window->findChildren<DeviceCard*>().first();
    drop_apk(scene, card, u"app-release.apk"_s, 64 * 1024);
    if (!wait_for([&] { return !card->result_line().isEmpty(); }))
        failed = true;
    shoot_window(window, u"install-failed"_s);
}

// A Debian 12 user's first window: adb from the distribution, no scrcpy anywhere. PATH names an empty
// folder, so that the machine's own tools stay out of the picture; adb is a stand-in (the fake server
// answers in its place).
void linux_guidance() {
    Scene scene(u"Linux"_s);
    QTemporaryDir bin;
    test::ScopedPath path({bin.path()});
    test::ScopedHost::make_file(scene.host->path({u"tools"_s, u"linux"_s, u"scrcpy"_s, u"adb"_s}),
                                "#!/bin/sh\n", 0755);
    scene.tools->set_listing({});
    MainWindow* window = scene.open();
    const DeviceMonitor* monitor = window->findChild<DeviceMonitor*>();
    if (!wait_for([&] { return monitor && monitor->server_state() == DeviceMonitor::ServerState::listing; }))
        failed = true;
    shoot_window(window, u"linux-guidance"_s);
}

// The second card has the keyboard focus (Tab, then an arrow key), and shows its ring.
void keyboard_focus() {
    Scene scene;
    MainWindow* window = open_with_three_cards(scene);
    window->activateWindow();
    DeviceCard* first = window->findChildren<DeviceCard*>().first();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Down);
    shoot_window(window, u"keyboard-focus"_s);
}

// A model name longer than the narrowest window leaves room for: cut with "…", the serial whole.
void elided_name() {
    Scene scene;
    scene.tools->install_adb();
    scene.tools->install_scrcpy();
    answer_device(*scene.tools, u"192.168.1.23:5555"_s, "samsung",
                  "Galaxy S24 Ultra Enterprise Edition 5G Dual SIM", 64);
    scene.tools->set_listing(
        {u"192.168.1.23:5555 device product:e3q model:Galaxy_S24_Ultra transport_id:4"_s});
    MainWindow* window = scene.open();
    window->resize(window->minimumSize());
    if (!wait_for([&] { return window->findChildren<DeviceCard*>().size() == 1; }))
        failed = true;
    if (!wait_for([&] {
            const auto* name = window->findChild<QLabel*>(u"nameLabel"_s);
            return name && name->text().endsWith(u'\u2026');
        }))
        failed = true;
    shoot_window(window, u"elided-name"_s);
}

// A photo dropped on a card, with a photo of that name already in the phone's Download folder: the card
// says where it went.
void file_sent() {
    Scene scene;
    scene.tools->server().put(u"storage_39211FDH2008LT"_s, "/sdcard/Download/beach.jpg\n");
    MainWindow* window = open_with_three_cards(scene);
    DeviceCard* card = window->findChildren<DeviceCard*>().first();
    drop_apk(scene, card, u"beach.jpg"_s, 2 * 1024 * 1024);
    if (!wait_for([&] { return !card->result_line().isEmpty(); }))
        failed = true;
    shoot_window(window, u"file-sent"_s);
}

void update_dialog() {
    Scene scene;
    MainWindow* window = open_with_three_cards(scene);
    const nlohmann::json metadata = {{"latest", "2.1.0"},
                                     {"note", "Faster device list and clearer install messages."},
                                     {"url", "https://lumivo.app/download"}};
    new UpdateDialog(window, metadata, [](const QUrl&) {});
    shoot_screen(window, u"update-dialog"_s);
}

// The Wi-Fi dialog, opened from the header's button (Xvfb without a window manager gives the window no
// keyboard focus for Ctrl+N).
WifiDialog* open_wifi_dialog(MainWindow* window) {
    window->findChild<QPushButton*>(u"addWifiButton"_s)->click();
    WifiDialog* dialog = nullptr;
    if (!wait_for([&] { return (dialog = window->findChild<WifiDialog*>()) && dialog->isVisible(); })) {
        failed = true;
        return nullptr;
    }
    return dialog;
}

void wifi_dialog_qr() {
    Scene scene;
    scene.tools->server().put(u"mdns-services"_s,
                              "adb-39211FDH2008LT-x1Yz2A\t_adb-tls-connect._tcp\t192.168.1.23:41235\n");
    MainWindow* window = open_with_three_cards(scene);
    WifiDialog* dialog = open_wifi_dialog(window);
    if (!dialog)
        return;
    dialog->findChild<QPushButton*>(u"wifiQrButton"_s)->click();
    auto* progress = dialog->findChild<QLabel*>(u"wifiProgressLabel"_s);
    if (!wait_for([&] { return progress->text().startsWith(u"Waiting"_s); }))
        failed = true;
    QTest::qWait(600); // the nearby list's first answer
    shoot_screen(window, u"wifi-dialog-qr"_s);
    dialog->reject();
}

void wifi_dialog_pairing() {
    Scene scene;
    scene.tools->server().put(u"pair-hangs"_s, "");
    MainWindow* window = open_with_three_cards(scene);
    WifiDialog* dialog = open_wifi_dialog(window);
    if (!dialog)
        return;
    dialog->findChild<QLineEdit*>(u"wifiPairAddress"_s)->setText(u"192.168.1.23:37099"_s);
    dialog->findChild<QLineEdit*>(u"wifiPairCode"_s)->setText(u"482913"_s);
    dialog->findChild<QPushButton*>(u"wifiPairButton"_s)->click();
    auto* progress = dialog->findChild<QLabel*>(u"wifiProgressLabel"_s);
    if (!wait_for([&] { return progress->text() == u"Pairing\u2026"_s; }))
        failed = true;
    shoot_screen(window, u"wifi-dialog-pairing"_s);
    dialog->reject();
}

void wifi_card() {
    Scene scene;
    scene.tools->install_adb();
    scene.tools->install_scrcpy();
    answer_device(*scene.tools, u"39211FDH2008LT"_s, "Google", "Pixel 8 Pro", 86);
    answer_device(*scene.tools, u"192.168.1.23:5555"_s, "Google", "Pixel 7", 64);
    scene.tools->set_listing(
        {u"39211FDH2008LT device usb:1-1 product:husky model:Pixel_8_Pro transport_id:1"_s,
         u"192.168.1.23:5555 device product:panther model:Pixel_7 transport_id:4"_s});
    MainWindow* window = scene.open();
    if (!wait_for([&] { return window->findChildren<DeviceCard*>().size() == 2; }))
        failed = true;
    QTest::qWait(1500); // the details of both phones
    shoot_window(window, u"wifi-card"_s);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    output_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output_dir);
    // The pointer stays off the window, so that no card shows its hover colours.
    QCursor::setPos(0, 0);
    for (const auto& shot : {tools_missing, no_devices, devices, mirror_with_install, install_in_progress,
                             install_failed, file_sent, update_dialog, linux_guidance, keyboard_focus, elided_name,
                             wifi_dialog_qr, wifi_dialog_pairing, wifi_card})
        shot();
    return failed ? 1 : 0;
}
