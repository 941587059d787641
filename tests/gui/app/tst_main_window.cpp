/*
 * Checks the main window as a user meets it: what it says about adb and scrcpy, how it lays out
 * its rows and toasts, and how it closes. A test picks the system with use_host, puts tool files
 * in place and then calls make_app; the order counts, because the window looks for the tools while
 * it is built and again on a refresh. Tests that need adb or scrcpy to run use the fixture's fake
 * tools. The fixture also holds the window and the controller, and cleanup tears them down after
 * every row.
 */
#include "AppFixture.h"
#include "core/controller/ShutdownSignals.h"
#include "core/mirror/MirrorSet.h"
#include "gui/app/MainWindow.h"
#include "gui/app/StatusBadge.h"
#include "gui/app/Toast.h"
#include "gui/app/WindowHeader.h"
#include "gui/theme/FolderOpener.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "gui/update/UpdateDialog.h"
#include "support/TestHost.h"

#include <QApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <csignal>

#include <atomic>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// One name per entry, so that the host's path() can join them. Only on macOS does adb have a
// folder of its own; on Windows and Linux it lies beside scrcpy.
const QStringList MAC_ADB{u"tools"_s, u"macos"_s, u"platform-tools"_s, u"adb"_s};
const QStringList MAC_SCRCPY{u"tools"_s, u"macos"_s, u"scrcpy"_s, u"scrcpy"_s};
const QStringList WIN_ADB{u"tools"_s, u"windows"_s, u"scrcpy"_s, u"adb.exe"_s};
const QStringList WIN_SCRCPY{u"tools"_s, u"windows"_s, u"scrcpy"_s, u"scrcpy.exe"_s};
const QStringList LINUX_ADB{u"tools"_s, u"linux"_s, u"scrcpy"_s, u"adb"_s};
const QStringList LINUX_SCRCPY{u"tools"_s, u"linux"_s, u"scrcpy"_s, u"scrcpy"_s};

// What a Linux user is told: the place in the tools folder by its full path ({dir}: the resource
// directory), and PATH.
const QString LINUX_ADB_WHERE = u"{dir}/tools/linux/scrcpy/adb\n"
                                u"or on PATH: install your distribution's adb package\n"
                                u"(Debian: sudo apt install adb)."_s;
// The {dir} mark is replaced with the host's script_dir() in the tests before the text is
// compared.
const QString LINUX_SCRCPY_WHERE = u"{dir}/tools/linux/scrcpy/scrcpy\n"
                                   u"(the contents of scrcpy-linux-x86_64-vX.Y.tar.gz)\n"
                                   u"or on PATH, as a file named scrcpy\n"
                                   u"(for example ~/.local/bin/scrcpy).\n"
                                   u"Ubuntu and Arch Linux have a scrcpy package."_s;

// The tools folder's own place for adb or scrcpy on `system`.
QStringList own_place(const QString& system, bool adb) {
    // Any system other than Windows and Linux gets the macOS place, just as the panel names the
    // macOS path on FreeBSD.
    if (system == u"Windows")
        return adb ? WIN_ADB : WIN_SCRCPY;
    if (system == u"Linux")
        return adb ? LINUX_ADB : LINUX_SCRCPY;
    return adb ? MAC_ADB : MAC_SCRCPY;
}

// grab() paints the widget into an image, which also works for a window that was never shown, as
// in badges_and_panel. The point counts from the widget's own top left corner.
QColor pixel(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}
QColor centre_pixel(QWidget* w) {
    return pixel(w, QPoint(w->width() / 2, w->height() / 2));
}

// Style settings reach a widget when it is polished, normally at its first show. Without the
// forced polish, a label in a window not yet shown could still report the default colour.
QColor text_colour(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText);
}

// Exactly one label must bear the name. Otherwise the result is a text such as "<0 labels>" or "<2
// labels>", so the comparison fails with the count in its message instead of reading through a
// null pointer.
QString label_text(QWidget* parent, const QString& name) {
    const auto labels = parent->findChildren<QLabel*>(name);
    return labels.size() == 1 ? labels.first()->text() : u"<%1 labels>"_s.arg(labels.size());
}

} // namespace

// Each private slot is a test for Qt Test, and a slot ending in _data fills the rows of its
// namesake. The fixture is a base class, so tests reach the window as app, and the controller and
// fake tools by name.
class TestMainWindow : public QObject, test::AppFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each row, failed ones included, so the next use_host starts from an empty
    // fixture.
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    void badges_and_panel_data() {
        QTest::addColumn<QString>("system");
        // Where the tools are put: "folder" (the system's own place in the tools folder), "macos" (the
        // macOS place, whatever the system) or "PATH".
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("adb");
        QTest::addColumn<bool>("scrcpy");
        QTest::addColumn<bool>("found"); // whether the tools put there are found
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("where");
        const QString folder = u"folder"_s;
        QTest::newRow("darwin, both") << u"Darwin"_s << folder << true << true << true << u"\U0001F4F2"_s
                                      << u"No Devices Connected"_s << QString();
        QTest::newRow("darwin, only adb") << u"Darwin"_s << folder << true << false << true << u"\U0001F5A5"_s
                                          << u"scrcpy Not Found"_s << u"tools/macos/scrcpy/scrcpy"_s;
        QTest::newRow("darwin, only scrcpy") << u"Darwin"_s << folder << false << true << true << u"\u2699"_s
                                             << u"ADB Not Found"_s << u"tools/macos/platform-tools/adb"_s;
        // With both tools missing only adb is named; scrcpy's turn comes once adb is there.
        QTest::newRow("darwin, neither") << u"Darwin"_s << folder << false << false << true << u"\u2699"_s
                                         << u"ADB Not Found"_s << u"tools/macos/platform-tools/adb"_s;
        QTest::newRow("windows, both") << u"Windows"_s << folder << true << true << true << u"\U0001F4F2"_s
                                       << u"No Devices Connected"_s << QString();
        // The path is written with the separators of the system under test, whatever machine runs
        // the test.
        QTest::newRow("windows, only adb")
            << u"Windows"_s << folder << true << false << true << u"\U0001F5A5"_s << u"scrcpy Not Found"_s
            << u"tools\\windows\\scrcpy\\scrcpy.exe"_s;
        QTest::newRow("linux, both in the folder")
            << u"Linux"_s << folder << true << true << true << u"\U0001F4F2"_s << u"No Devices Connected"_s
            << QString();
        QTest::newRow("linux, both on PATH") << u"Linux"_s << u"PATH"_s << true << true << true
                                             << u"\U0001F4F2"_s << u"No Devices Connected"_s << QString();
        QTest::newRow("linux, only adb on PATH")
            << u"Linux"_s << u"PATH"_s << true << false << true << u"\U0001F5A5"_s << u"scrcpy Not Found"_s
            << LINUX_SCRCPY_WHERE;
        QTest::newRow("linux, only adb in the folder")
            << u"Linux"_s << folder << true << false << true << u"\U0001F5A5"_s << u"scrcpy Not Found"_s
            << LINUX_SCRCPY_WHERE;
        QTest::newRow("linux, neither") << u"Linux"_s << folder << false << false << true << u"\u2699"_s
                                        << u"ADB Not Found"_s << LINUX_ADB_WHERE;
        // Both files exist here, yet found is false: a tool in another system's folder must not
        // count.
        QTest::newRow("linux, the macOS place is not looked at")
            << u"Linux"_s << u"macos"_s << true << true << false << u"\u2699"_s << u"ADB Not Found"_s
            << LINUX_ADB_WHERE;
        QTest::newRow("other system never finds tools")
            << u"FreeBSD"_s << u"macos"_s << true << true << false << u"\u2699"_s << u"ADB Not Found"_s
            << u"tools/macos/platform-tools/adb"_s;
        // Programs on PATH are no help on a system for which no tools are looked for.
        QTest::newRow("other system, PATH not looked at")
            << u"FreeBSD"_s << u"PATH"_s << true << true << false << u"\u2699"_s << u"ADB Not Found"_s
            << u"tools/macos/platform-tools/adb"_s;
    }
    void badges_and_panel() {
        QFETCH(QString, system);
        QFETCH(QString, place);
        QFETCH(bool, adb);
        QFETCH(bool, scrcpy);
        QFETCH(bool, found);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QFETCH(QString, where);
        // The host has to be in place before the window is built, since the first look for the
        // tools happens then.
        test::ScopedHost& h = use_host(system);
        QTemporaryDir bin; // PATH names it alone: a Linux host never finds the machine's own adb
        test::ScopedPath path({bin.path()});
        // Puts one tool where the row says: in the PATH folder, in the macOS place whatever the
        // system, or in the system's own place.
        auto put = [&](bool is_adb) {
            if (place == u"PATH")
                test::make_program(bin.path(), is_adb ? u"adb"_s : u"scrcpy"_s);
            else
                test::ScopedHost::make_file(
                    h.path(place == u"macos" ? (is_adb ? MAC_ADB : MAC_SCRCPY) : own_place(system, is_adb)));
        };
        if (adb)
            put(true);
        if (scrcpy)
            put(false);
        // A tool counts as found when it was put there and the system looks in that place. For
        // Linux with the macOS place that is true && false, so both badges must show a cross.
        const bool adb_found = adb && found;
        const bool scrcpy_found = scrcpy && found;

        MainWindow* w = make_app();
        QCOMPARE(test::badge_text(w, u"adbBadge"_s), adb_found ? u"ADB \u2713"_s : u"ADB \u2717"_s);
        QCOMPARE(test::badge_text(w, u"scrcpyBadge"_s),
                 scrcpy_found ? u"scrcpy \u2713"_s : u"scrcpy \u2717"_s);
        // The dot carries the same state as the badge's text: ACCENT when found, RED when not.
        QCOMPARE(centre_pixel(test::badge_dot(w, u"adbBadge"_s)), qcolor(adb_found ? ACCENT : RED));
        QCOMPARE(centre_pixel(test::badge_dot(w, u"scrcpyBadge"_s)), qcolor(scrcpy_found ? ACCENT : RED));
        QCOMPARE(text_colour(test::part(w, u"adbBadge"_s)->findChild<QLabel*>(u"badgeLabel"_s)),
                 qcolor(TEXT_SECONDARY));

        QVERIFY(test::panel_shown(w)); // the list area is never blank at start
        QWidget* panel = test::part(w, u"emptyFrame"_s);
        QCOMPARE(label_text(panel, u"emptyIcon"_s), icon);
        QCOMPARE(label_text(panel, u"emptyTitle"_s), title);
        const QString description = label_text(panel, u"emptyDescription"_s);
        // An empty text in the row means that nothing is missing, so the panel asks for a device
        // instead of naming a path.
        if (where.isEmpty())
            QCOMPARE(description,
                     u"Connect your Android device via USB and\nenable USB Debugging in Developer "
                     u"Options."_s);
        else
            QCOMPARE(description, u"Expected at:\n"_s + where.replace(u"{dir}"_s, h.script_dir()) +
                                      u"\n\nSee README.md for setup instructions."_s);
    }

    // The panel's description names where the missing tool belongs: adb first, then scrcpy once adb
    // is in place. (A system other than Windows, macOS and Linux never finds adb, so it never shows the
    // scrcpy text.) The description does not wrap: it fits the narrowest window.
    void missing_tool_messages_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("adb");
        QTest::addColumn<QString>("scrcpy");
        QTest::newRow("windows") << u"Windows"_s << u"tools\\windows\\scrcpy\\adb.exe"_s
                                 << u"tools\\windows\\scrcpy\\scrcpy.exe"_s;
        QTest::newRow("darwin") << u"Darwin"_s << u"tools/macos/platform-tools/adb"_s
                                << u"tools/macos/scrcpy/scrcpy"_s;
        QTest::newRow("linux") << u"Linux"_s << LINUX_ADB_WHERE << LINUX_SCRCPY_WHERE;
        // The empty scrcpy text marks a system on which adb is never found, so the second half of
        // the test does not apply.
        QTest::newRow("other system") << u"FreeBSD"_s << u"tools/macos/platform-tools/adb"_s << QString();
    }
    void missing_tool_messages() {
        QFETCH(QString, system);
        QFETCH(QString, adb);
        QFETCH(QString, scrcpy);
        test::ScopedHost& h = use_host(system);
        QTemporaryDir bin; // PATH names it alone: a Linux host never finds the machine's own adb
        test::ScopedPath path({bin.path()});
        MainWindow* w = make_app();
        const QString tail = u"\n\nSee README.md for setup instructions."_s;
        QWidget* panel = test::part(w, u"emptyFrame"_s);
        // The label's preferred width must fit the narrowest window less a margin of 24 on each
        // side. At the minimum width of 480 that leaves 480 - 48 = 432 pixels.
        auto fits = [&] {
            // Wine has no Windows fonts here and draws text in DejaVu, wider than any system's own
            // font: no measure of ours.
            if (test::running_under_wine())
                return true;
            const auto* label = panel->findChild<QLabel*>(u"emptyDescription"_s);
            return label && label->sizeHint().width() <= w->minimumWidth() - 2 * 24;
        };
        // Texts without the {dir} mark, such as those for Windows and macOS, pass through
        // unchanged.
        adb.replace(u"{dir}"_s, h.script_dir());
        scrcpy.replace(u"{dir}"_s, h.script_dir());
        QCOMPARE(label_text(panel, u"emptyDescription"_s), u"Expected at:\n"_s + adb + tail);
        QVERIFY(fits());
        if (scrcpy.isEmpty())
            return;
        // adb is put in place while the window is up, and the refresh has to move the same panel
        // on to scrcpy.
        test::ScopedHost::make_file(h.path(own_place(system, true)));
        test::click_refresh(w);
        QCOMPARE(label_text(panel, u"emptyDescription"_s), u"Expected at:\n"_s + scrcpy + tail);
        QVERIFY(fits());
    }

    // Where a tool is missing, a button beside the panel's text opens the folder it belongs in (made
    // if need be), on every system that looks for tools; none shows where nothing is missing.
    void open_folder_button_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("adb");
        QTest::addColumn<QStringList>("folder"); // empty: no button
        QTest::newRow("windows, adb missing")
            << u"Windows"_s << false << QStringList{u"tools"_s, u"windows"_s, u"scrcpy"_s};
        QTest::newRow("darwin, adb missing")
            << u"Darwin"_s << false << QStringList{u"tools"_s, u"macos"_s, u"platform-tools"_s};
        QTest::newRow("darwin, scrcpy missing")
            << u"Darwin"_s << true << QStringList{u"tools"_s, u"macos"_s, u"scrcpy"_s};
        QTest::newRow("linux, adb missing")
            << u"Linux"_s << false << QStringList{u"tools"_s, u"linux"_s, u"scrcpy"_s};
        QTest::newRow("linux, scrcpy missing")
            << u"Linux"_s << true << QStringList{u"tools"_s, u"linux"_s, u"scrcpy"_s};
        // The panel still names a path on this system, but there must be no button, as a tool put
        // there would not be found.
        QTest::newRow("other system: nothing is looked for") << u"FreeBSD"_s << false << QStringList{};
    }
    void open_folder_button() {
        QFETCH(QString, system);
        QFETCH(bool, adb);
        QFETCH(QStringList, folder);
        test::ScopedHost& h = use_host(system);
        QTemporaryDir bin;
        test::ScopedPath path({bin.path()});
        if (adb)
            test::ScopedHost::make_file(h.path(own_place(system, true)));
        QList<QUrl> opened;
        // Takes the place of the real opener, so the click starts no file manager: it notes the
        // address and reports success. The opener used until now is returned and kept for the end
        // of the test.
        const UrlOpener previous = set_url_opener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        MainWindow* w = make_app();
        auto* button = test::part(w, u"emptyFrame"_s)->findChild<QPushButton*>(u"openFolderButton"_s);
        // The button must exist exactly when the row names a folder.
        QCOMPARE(button != nullptr, !folder.isEmpty());
        if (button) {
            // The window is not shown, so isVisible() would be false for everything in it;
            // isVisibleTo() asks whether the button would show along with the window.
            QVERIFY(button->isVisibleTo(w));
            button->click();
            // The host's own separators, as Qt writes a local path on this machine.
            const QString expected = h.path(folder).replace(u'\\', u'/');
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
            // In the row for macOS with scrcpy missing, the test itself puts a file only under
            // platform-tools; the scrcpy folder must exist all the same after the click.
            QVERIFY(QFileInfo(expected).isDir());
        }
        // The replacement refers to the local list opened, so the former opener has to be back
        // before that list goes out of scope.
        set_url_opener(previous);
    }

    // A badge's tooltip says where its tool was found, or where it was looked for.
    void badge_tooltips_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("place");    // "folder", "PATH" or "" (nowhere)
        QTest::addColumn<QStringList>("says"); // {dir}: the resource directory, {bin}: the PATH folder
        QTest::newRow("windows, in the folder")
            << u"Windows"_s << u"folder"_s
            << QStringList{u"adb found at {dir}\\tools\\windows\\scrcpy\\adb.exe"_s};
        QTest::newRow("windows, missing")
            << u"Windows"_s << QString()
            << QStringList{u"adb not found at {dir}\\tools\\windows\\scrcpy\\adb.exe"_s};
        QTest::newRow("darwin, missing")
            << u"Darwin"_s << QString()
            << QStringList{u"adb not found at {dir}/tools/macos/platform-tools/adb"_s};
        QTest::newRow("linux, on PATH")
            << u"Linux"_s << u"PATH"_s << QStringList{u"adb found at {bin}/adb"_s};
        // Linux looks in two places, so a missing adb must be reported for both the tools folder
        // and PATH.
        QTest::newRow("linux, missing")
            << u"Linux"_s << QString()
            << QStringList{u"adb not found at {dir}/tools/linux/scrcpy/adb"_s, u"nor as adb on PATH"_s};
        QTest::newRow("other system") << u"FreeBSD"_s << QString() << QStringList{u"adb not looked for"_s};
    }
    void badge_tooltips() {
        QFETCH(QString, system);
        QFETCH(QString, place);
        QFETCH(QStringList, says);
        test::ScopedHost& h = use_host(system);
        QTemporaryDir bin;
        test::ScopedPath path({bin.path()});
        if (place == u"PATH")
            test::make_program(bin.path(), u"adb"_s);
        else if (place == u"folder")
            test::ScopedHost::make_file(h.path(own_place(system, true)));
        MainWindow* w = make_app();
        // The tooltip is rich text. Reading it through a document drops the markup and resolves
        // the entities, so paths can be compared as the user sees them.
        QTextDocument tip;
        tip.setHtml(test::part(w, u"adbBadge"_s)->toolTip());
        // Each text is taken as a copy because the marks are replaced in it. Only containment is
        // asked for, so the tooltip may say more.
        for (QString text : says) {
            text.replace(u"{dir}"_s, h.script_dir()).replace(u"{bin}"_s, bin.path());
            QVERIFY2(tip.toPlainText().contains(text), qPrintable(tip.toPlainText()));
        }
    }

    // scrcpy missing: the panel says so while no device is listed, and the cards show once there are.
    void devices_show_while_scrcpy_is_missing() {
        use_host(u"Linux"_s);
        QTemporaryDir bin;
        test::ScopedPath path({bin.path()});
        // adb alone is on PATH, which makes scrcpy the tool the panel complains about.
        test::make_program(bin.path(), u"adb"_s);
        MainWindow* w = make_app();
        QCOMPARE(test::panel_title(w), u"scrcpy Not Found"_s);
        const DeviceRecord d({{u"serial"_s, u"SER1"_s}, {u"status"_s, u"device"_s}});
        test::show_list(w, {d});
        QVERIFY(!test::panel_shown(w));
        QCOMPARE(test::card_serials(w), QStringList{u"SER1"_s});
        // When the last device goes, the panel must return to the missing scrcpy and not claim
        // that only a device is lacking.
        test::show_list(w, {});
        QVERIFY(test::panel_shown(w));
        QCOMPARE(test::panel_title(w), u"scrcpy Not Found"_s);
    }

    void window_has_the_programs_icon() {
        use_host(u"FreeBSD"_s);
        // The icon is an SVG, so without the plugin there would be no picture to look at; the test
        // is then skipped, not failed.
        if (!QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG plugin is not installed (Debian: libqt6svg6)");
        MainWindow* w = make_app();
        const QImage icon = w->windowIcon().pixmap(64, 64).toImage();
        QVERIFY(!icon.isNull());
        // The phone's screen, in the accent colour, left of the middle.
        QCOMPARE(icon.pixelColor(18, 36), qcolor(ACCENT));
    }

    // Refresh is at work from the press until the server has answered.
    void refresh_is_busy_until_the_server_answers() {
        // The fake tools are reached through the fixture after use_host, and are installed before
        // make_app so that the window finds them on its first look.
        use_host(test::FAKE_TOOLS_SYSTEM);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.install_scrcpy();
        tools.set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        MainWindow* w = make_app();
        // Waits for the first listing to arrive, so that the answer counted later belongs to the
        // click and not to the start.
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        auto* header = w->findChild<WindowHeader*>();
        auto* button = test::part<QPushButton>(w, u"refreshButton"_s);
        // Taken before the press, to check that the button gets back the very text it had.
        const QString idle = button->text();
        QSignalSpy answered(controller.get(), &LumivoController::server_answered);
        test::click_refresh(w);
        // Checked without running the event loop in between: the busy state must be set within the
        // click itself.
        QVERIFY(header->is_refresh_busy());
        QCOMPARE(button->text(), u"Refreshing\u2026"_s);
        QVERIFY(answered.wait(10000));
        QVERIFY(!header->is_refresh_busy());
        QCOMPARE(button->text(), idle);
    }

    void device_count() {
        use_host(u"Linux"_s);
        MainWindow* w = make_app();
        auto* label = test::part<QLabel>(w, u"deviceCountLabel"_s);
        auto colour = [&] { return text_colour(label); };
        // Serials are numbered from SER0, so the devices of one list are all different.
        auto show_devices = [&](int count) {
            DeviceList devices;
            for (int i = 0; i < count; ++i)
                devices.append(DeviceRecord({{u"serial"_s, u"SER%1"_s.arg(i)}, {u"status"_s, u"device"_s}}));
            test::show_list(w, devices);
        };
        QCOMPARE(label->text(), QString());
        show_devices(0);
        QCOMPARE(label->text(), QString());
        // Before any device has been listed, the label is empty and still in its muted colour.
        QCOMPARE(colour(), qcolor(TEXT_MUTED));
        // The counts go up and down to cover singular, plural and none. The step back to 0 empties
        // the text but is still expected in ACCENT: after the first device the colour stays,
        // unlike in the empty list checked above.
        const QList<std::pair<int, QString>> steps{{1, u"1 device"_s},    {2, u"2 devices"_s},
                                                   {10, u"10 devices"_s}, {3, u"3 devices"_s},
                                                   {0, QString()},        {1, u"1 device"_s}};
        for (const auto& [count, text] : steps) {
            show_devices(count);
            QCOMPARE(label->text(), text);
            QCOMPARE(colour(), qcolor(ACCENT));
        }
    }

    void layout_and_resize() {
        use_host(u"Linux"_s);
        MainWindow* w = make_app();
        w->show();
        // The layout is settled only once the window is exposed, so the sizes are read after that.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), u"Lumivo & APK Installer"_s);
        QCOMPARE(w->size(), QSize(580, 650));
        QCOMPARE(w->minimumSize(), QSize(480, 400));
        auto* title = test::part<QLabel>(w, u"titleLabel"_s);
        QCOMPARE(title->text(), u"Lumivo & APK Installer"_s);
        QCOMPARE(title->font().pixelSize(), 26);
        QVERIFY(title->font().bold());
        QCOMPARE(test::text_of(w, u"versionLabel"_s), u"v2.0.0"_s);
        auto* refresh = test::part<QPushButton>(w, u"refreshButton"_s);
        QCOMPARE(refresh->text(), u"\u27F3  Refresh"_s);
        QCOMPARE(refresh->size(), QSize(90, 32));
        // In the margin beside the list: the centre holds the empty panel's texts and button, wherever
        // they happen to fall.
        QCOMPARE(pixel(w, QPoint(8, w->height() / 2)), qcolor(BG_DARK));

        QWidget* status_bar = test::part(w, u"apkStatusFrame"_s);
        QWidget* scroll_frame = test::part(w, u"scrollFrame"_s);
        QWidget* separator = test::part(w, u"separator"_s);
        // Widgets report their position relative to their parent; mapping to the window gives all
        // the rows one common origin.
        auto rect_in_window = [&](QWidget* x) { return QRect(x->mapTo(w, QPoint(0, 0)), x->size()); };
        const QRect bar = rect_in_window(status_bar);
        const QRect list = rect_in_window(scroll_frame);
        const QRect sep = rect_in_window(separator);
        QCOMPARE(bar.height(), 36);
        QCOMPARE(bar.left(), 24);
        // QRect::right() and bottom() name the last pixel inside, hence the - 1: 580 - 24 - 1 =
        // 555 at the right and 650 - 16 - 1 = 633 at the bottom.
        QCOMPARE(bar.right(), 580 - 24 - 1);
        QCOMPARE(bar.bottom(), 650 - 16 - 1);
        // The bar is 36 high and ends at 633, so it starts at 598; with a gap of 8 the list must
        // end at 598 - 8 - 1 = 589.
        QCOMPARE(list.bottom(), bar.top() - 8 - 1);
        QCOMPARE(sep.height(), 1);
        QCOMPARE(list.top(), sep.bottom() + 16 + 1);
        QCOMPARE(rect_in_window(refresh).top() >= 24, true);
        QCOMPARE(rect_in_window(refresh).right(), 580 - 24 - 1);
        QCOMPARE(centre_pixel(status_bar), qcolor(BG_CARD));
        QCOMPARE(pixel(w, QPoint(sep.center().x(), sep.top())), qcolor(BORDER));

        w->resize(700, 900);
        QTRY_COMPARE(w->size(), QSize(700, 900));
        QTRY_COMPARE(rect_in_window(status_bar).bottom(), 900 - 16 - 1);
        QCOMPARE(rect_in_window(status_bar).height(), 36);
        // The separator keeps its place and takes the whole extra width, 700 - 580 = 120.
        QCOMPARE(rect_in_window(separator), sep.translated(0, 0).adjusted(0, 0, 120, 0));
        // All of the extra height, 900 - 650 = 250, goes to the list; the rows around it keep
        // theirs.
        QCOMPARE(rect_in_window(scroll_frame).height(), list.height() + 250);

        // A size below the minimum is raised to 480 by 400, not refused.
        w->resize(200, 100);
        QCOMPARE(w->size(), QSize(480, 400));

        // The status bar starts empty, in TEXT_MUTED, and keeps its height; it never reads its text as
        // markup. (What it shows while a mirror runs is the mirroring tests' part.)
        auto* status = test::part<QLabel>(w, u"apkStatusLabel"_s);
        QCOMPARE(status->text(), QString());
        QCOMPARE(text_colour(status), qcolor(TEXT_MUTED));
        QCOMPARE(status_bar->height(), 36);
        QCOMPARE(status->textFormat(), Qt::PlainText);
    }

    void toasts_stack_float_and_expire_on_their_own() {
        use_host(u"Linux"_s);
        MainWindow* w = make_app();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        new Toast(w, u"first <i>toast</i>"_s);
        // The toast is a direct child of the window and is found there; it floats above the rows
        // instead of being part of their layout.
        QList<Toast*> toasts = w->findChildren<Toast*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(toasts.size(), 1);
        // A QPointer turns null when its toast is deleted, so the checks after expiry do not touch
        // freed memory.
        QPointer<Toast> first = toasts.first();
        QCOMPARE(first->findChild<QLabel*>(u"toastLabel"_s)->text(), u"first <i>toast</i>"_s);
        QCOMPARE(first->findChild<QLabel*>(u"toastLabel"_s)->textFormat(), Qt::PlainText);
        QCOMPARE(text_colour(first->findChild<QLabel*>(u"toastLabel"_s)), qcolor(TEXT_SECONDARY));
        QCOMPARE(pixel(first, QPoint(first->width() / 2, 0)), qcolor(TEXT_SECONDARY)); // border
        auto centre = [](QWidget* t) {
            return QPointF(t->x() + t->width() / 2.0, t->y() + t->height() / 2.0);
        };
        // The toast is centred at half the window's width, 580 / 2 = 290, and at 95 % of its
        // height, 650 * 0.95 = 617.5. One pixel of leeway covers the rounding to whole positions.
        QVERIFY(qAbs(centre(first).x() - 290) <= 1);
        QVERIFY(qAbs(centre(first).y() - 617.5) <= 1);

        // Gives the two toasts different ages, so that later the first can expire while the second
        // still shows.
        QTest::qWait(1500);
        new Toast(w, u"second"_s, RED);
        toasts = w->findChildren<Toast*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(toasts.size(), 2);
        // Picks out the one that is not first, without relying on the order in which the children
        // are listed.
        QPointer<Toast> second = toasts.last() == first ? toasts.first() : toasts.last();
        QVERIFY(qAbs(centre(second).x() - 290) <= 1);
        // The newer toast stands just above the older one, never over it, and above the rows.
        QVERIFY(second->geometry().bottom() < first->geometry().top());
        QVERIFY(first->geometry().top() - second->geometry().bottom() <= 12);
        // Children are painted in the order of this list, so a higher index means standing further
        // in front.
        const QObjectList kids = w->children();
        QVERIFY(kids.indexOf(second) > kids.indexOf(first));
        QVERIFY(kids.indexOf(first) > kids.indexOf(test::part(w, u"apkStatusFrame"_s)));
        QCOMPARE(pixel(second, QPoint(second->width() / 2, 0)), qcolor(RED));

        w->resize(800, 700);
        // After the resize the same proportions hold: 800 / 2 = 400 and 700 * 0.95 = 665. The
        // older toast keeps the foot and the newer one stays above it.
        QTRY_VERIFY(qAbs(centre(first).x() - 400) <= 1 && qAbs(centre(first).y() - 665) <= 1);
        QVERIFY(qAbs(centre(second).x() - 400) <= 1);
        QVERIFY(second->geometry().bottom() < first->geometry().top());

        // An expired toast may be deleted or just hidden; either counts as gone.
        QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isVisible(), 5000);
        QVERIFY(second && second->isVisible()); // 1500 ms younger: still showing
        // The foot of the window is free again: a newer toast takes it, clear of the one still showing.
        QPointer<Toast> third = new Toast(w, u"third"_s);
        QVERIFY(qAbs(centre(third).y() - 665) <= 1);
        // The second toast may stay where it is or move, as long as the two do not overlap.
        QVERIFY(!third->geometry().intersects(second->geometry()));
        QTRY_VERIFY_WITH_TIMEOUT(!second || !second->isVisible(), 5000);
    }

    void show_empty_twice_holds_one_panel() {
        use_host(u"Linux"_s);
        MainWindow* w = make_app();
        // Without adb, every refresh shows the panel again.
        test::click_refresh(w);
        test::click_refresh(w);
        QVERIFY(test::panel_shown(w));
        // One icon, one title and one description; a panel built anew without clearing the old one
        // would hold six labels.
        QCOMPARE(test::part(w, u"emptyFrame"_s)->findChildren<QLabel*>().size(), 3);
        QVERIFY(test::cards(w).isEmpty());
    }

#ifdef Q_OS_UNIX
    // A logout, Ctrl+C or a closed terminal: the same shutdown as closing the window, from the loop.
    void a_termination_signal_shuts_down_as_closing_does_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void a_termination_signal_shuts_down_as_closing_does() {
        QFETCH(int, signal_number);
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        fake->install_scrcpy(uR"([{"hold": 1}])"_s);
        MainWindow* w = make_app();
        // Has to exist before the signal is raised, since by default each of these signals would
        // end the test program at once.
        ShutdownSignals signals_caught;
        connect(&signals_caught, &ShutdownSignals::requested, w, &QWidget::close);
        w->show();
        const DeviceRecord a({{u"serial"_s, u"A"_s}, {u"status"_s, u"device"_s}});
        QVERIFY(controller->request_mirror(a));
        // Polling must have started, or finding it stopped later would prove nothing.
        QTRY_VERIFY(poll_timer()->isActive());
        ::raise(signal_number);
        // The signal only leads to a request to close; the window goes when the event loop has
        // handled it.
        QTRY_VERIFY(app.isNull());
        // The timer is asked after the window has gone, so it does not belong to the window.
        QVERIFY(!poll_timer()->isActive());
        QVERIFY(wait_for_mirrors(15000)); // the mirror was asked to end, and did
    }
#endif

    void shutdown_stops_every_running_mirror() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        fake->install_scrcpy(uR"([{"hold": 1}])"_s);
        MainWindow* w = make_app();
        const DeviceRecord a({{u"serial"_s, u"A"_s}, {u"status"_s, u"device"_s}});
        // A copy of the first record with another serial, so the second request is for a second
        // device and both mirrors run side by side.
        const DeviceRecord b = a.with(u"serial"_s, u"B"_s);
        QVERIFY(controller->request_mirror(a));
        QVERIFY(controller->request_mirror(b));
        QCOMPARE(mirrors()->running_count(), 2);
        QTimer* poll = poll_timer();
        // A window not shown starts polling at once, from the loop.
        QTRY_VERIFY(poll->isActive());
        w->show();
        w->close();
        // Checked right after close(), with no wait: polling must stop as part of the closing
        // itself.
        QVERIFY(!poll->isActive());
        // Asked to end, both end; nothing starts any more.
        QVERIFY(!controller->request_mirror(a));
        // Ending a mirror takes time, as its process has to exit; the wait gives both up to 15
        // seconds.
        QVERIFY(wait_for_mirrors(15000));
        QTRY_VERIFY(app.isNull());
    }

    // An update check's answer that comes after the window has gone has no effect.
    void posts_after_close_are_dropped() {
        use_host(u"Linux"_s);
        // Keeps the callback that the check receives, so the test can decide when the answer
        // comes.
        UpdateAnswer answer_later;
        make_app({.update_check = [&answer_later](QObject*, const UpdateAnswer& answer) {
            answer_later = answer;
        }});
        // The check starts once the window is up, from the event loop.
        QTRY_VERIFY(answer_later);
        app->close();
        QTRY_VERIFY(app.isNull());
        // Reports a much newer version than the running one, which would open the dialog if the
        // window were still there.
        answer_later(nlohmann::json{{"latest", "9.0.0"}});
        // Longer than the half second after which the dialog opens, so a late one would be up by
        // now and counted below.
        QTest::qWait(700);
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    }

    void a_newer_version_opens_the_update_dialog_half_a_second_later() {
        use_host(u"Linux"_s);
        QElapsedTimer clock;
        clock.start();
        // Answers at once with a version one step above the v2.0.0 that the header shows, so any
        // delay seen is the window's own.
        make_app({.update_check = [](QObject*, const UpdateAnswer& answer) {
            answer(nlohmann::json{{"latest", "2.0.1"}});
        }});
        QTRY_COMPARE_WITH_TIMEOUT(app->findChildren<UpdateDialog*>().size(), 1, 5000);
        // The dialog must not come up together with the window: at least 500 ms have to pass
        // first.
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY(app->findChildren<UpdateDialog*>().first()->isModal());
    }

    void no_dialog_when_the_window_closes_first() {
        use_host(u"Linux"_s);
        // Shared and held by value in the callback, so the flag stays valid for as long as the
        // callback exists, even past the end of this test.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        make_app({.update_check = [answered](QObject*, const UpdateAnswer& answer) {
            answered->store(true);
            answer(nlohmann::json{{"latest", "9"}});
        }});
        QPointer<MainWindow> window = app;
        // From here the answer has been given but the dialog is still to come; closing now falls
        // into that half second.
        QTRY_VERIFY(answered->load());
        window->close();
        QTRY_VERIFY(window.isNull());
        // Waits past the 500 ms, so a dialog that outlived its window would show up in the count
        // of top-level widgets.
        QTest::qWait(700);
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    }

    void refresh_picks_up_tools_placed_while_running() {
        test::ScopedHost& h = use_host(u"Darwin"_s);
        MainWindow* w = make_app();
        QWidget* panel = test::part(w, u"emptyFrame"_s);
        QCOMPARE(label_text(panel, u"emptyTitle"_s), u"ADB Not Found"_s);

        // The window is already up, so only the refresh can notice the new file.
        test::ScopedHost::make_file(h.path(MAC_ADB));
        test::click_refresh(w);
        QCOMPARE(test::badge_text(w, u"adbBadge"_s), u"ADB \u2713"_s);
        QCOMPARE(label_text(panel, u"emptyTitle"_s), u"scrcpy Not Found"_s);

        test::ScopedHost::make_file(h.path(MAC_SCRCPY));
        // With both tools in place the panel has nothing left to complain about and asks for a
        // device.
        test::click_refresh(w);
        QCOMPARE(test::badge_text(w, u"scrcpyBadge"_s), u"scrcpy \u2713"_s);
        QCOMPARE(label_text(panel, u"emptyTitle"_s), u"No Devices Connected"_s);

        // Once found, a tool stays found even when its file goes.
        QFile::remove(h.path(MAC_ADB));
        test::click_refresh(w);
        QCOMPARE(test::badge_text(w, u"adbBadge"_s), u"ADB \u2713"_s);
    }
};

// Supplies main() with an application object for the widgets; the moc output for the class above
// is included after it, because the class has no header of its own.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
