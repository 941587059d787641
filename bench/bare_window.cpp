// The yardstick for start-up and memory: an empty Qt window with the real program's title, size and
// background colour, and nothing else.
#include <QApplication>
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
    window.show();
    return app.exec();
}
