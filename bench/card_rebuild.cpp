// One reconciliation that replaces 32 cards with 32 others, on the real window shown on the X server
// named by DISPLAY. Two figures, medians over RUNS: the call to DeviceCardList::show_devices alone, and the
// call together with the layout and the repaint that it causes (what the user waits for).
// No tools are installed and polling is stopped, so the window never follows an adb server of its
// own: no list but the ones handed in here reaches the cards.
//
// Usage: lumivo_bench_cards [RUNS [CARDS]]   (21 runs of 32 cards by default)
#include "BenchWindow.h"
#include "Figures.h"
#include "gui/app/MainWindow.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/DeviceCardList.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

DeviceList devices(const QString& prefix, int count) {
    DeviceList list;
    for (int i = 0; i < count; ++i) {
        list.append(DeviceRecord({{u"serial"_s, prefix + QString::number(i)},
                                  {u"status"_s, u"device"_s},
                                  {u"model"_s, u"Pixel %1"_s.arg(i)},
                                  {u"manufacturer"_s, u"google"_s},
                                  {u"android_version"_s, u"14"_s},
                                  {u"resolution"_s, u"1080x2400"_s}},
                                 3 * i));
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 32;
    test::ScopedHost host(u"Darwin"_s);
    // The bench hands the window its lists: nothing is polled.
    auto* window = bench::make_window(std::chrono::milliseconds(0));
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    // The window's first frame is followed by the cards' warm-up steps, one per idle turn: they are
    // over before the first build.
    QTest::qWait(500);

    const DeviceList lists[2] = {devices(u"A"_s, cards), devices(u"B"_s, cards)};
    std::vector<double> call_ms, frame_ms;
    double first_frame_ms = 0;
    for (int i = 0; i <= runs; ++i) { // the first build is not counted: it only adds cards
        QElapsedTimer clock;
        clock.start();
        window->findChild<DeviceCardList*>()->show_devices(lists[i % 2]);
        const double call = clock.nsecsElapsed() / 1e6;
        QCoreApplication::sendPostedEvents(); // the layout requests
        window->repaint();
        const double frame = clock.nsecsElapsed() / 1e6;
        if (window->findChildren<DeviceCard*>().size() != cards)
            return 1;
        if (i == 0)
            first_frame_ms = frame;
        else {
            call_ms.push_back(call);
            frame_ms.push_back(frame);
        }
        QTest::qWait(50);
    }
    bench::print_figure("cards_call_ms", bench::median(call_ms));
    bench::print_figure("cards_frame_ms", bench::median(frame_ms));
    // The very first cards also load their fonts and draw their emoji pictures.
    bench::print_figure("cards_first_frame_ms", first_frame_ms);
    window->close();
    return 0;
}
