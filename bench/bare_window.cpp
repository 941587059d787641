// The yardsticks for start-up and memory: a Qt window with the real program's title, size and
// background colour and nothing else; built a second time with one line of text in it
// (LUMIVO_BENCH_TEXT_LINE), which shows what the first use of text costs on its own.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumivo & APK Installer"));
    window.resize(580, 650);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x0D, 0x0F, 0x12));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
#ifdef LUMIVO_BENCH_TEXT_LINE
    (new QVBoxLayout(&window))->addWidget(new QLabel(window.windowTitle(), &window));
#endif
    window.show();
    return app.exec();
}
