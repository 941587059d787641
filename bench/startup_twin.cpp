// The start-up floor: the window a newcomer sees when the program starts without its tools (both
// badges crossed, the "ADB Not Found" panel), built from plain Qt widgets with the same style, palette,
// fonts, sizes and style sheets, and nothing else: no tools looked up, no adb server asked, no timer,
// no network.
// Whatever the real program takes beyond this before its first frame is work of its own.
// The look is copied here rather than taken from the program's theme code: linking that would bring
// in QtNetwork and the rest of the core library, whose loading is part of what is being measured.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString BG_DARK = QStringLiteral("#0D0F12");
const QString BG_CARD = QStringLiteral("#161A1F");
const QString BG_CARD_HOVER = QStringLiteral("#1E2329");
const QString ACCENT = QStringLiteral("#00D68F");
const QString ACCENT_DIM = QStringLiteral("#00A86E");
const QString TEXT_PRIMARY = QStringLiteral("#E8ECF1");
const QString TEXT_SECONDARY = QStringLiteral("#7A8494");
const QString TEXT_MUTED = QStringLiteral("#4A5568");
const QString BORDER = QStringLiteral("#2A3040");
const QString RED = QStringLiteral("#FF6B6B");

QColor color(const QString& hex) {
    return QColor::fromString(hex);
}

void use_dark_look() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, color(BG_DARK));
    p.setColor(QPalette::WindowText, color(TEXT_PRIMARY));
    p.setColor(QPalette::Base, color(BG_CARD));
    p.setColor(QPalette::AlternateBase, color(BG_CARD_HOVER));
    p.setColor(QPalette::Text, color(TEXT_PRIMARY));
    p.setColor(QPalette::Button, color(BG_CARD));
    p.setColor(QPalette::ButtonText, color(TEXT_PRIMARY));
    p.setColor(QPalette::BrightText, color(RED));
    p.setColor(QPalette::Highlight, color(ACCENT_DIM));
    p.setColor(QPalette::HighlightedText, color(BG_DARK));
    p.setColor(QPalette::ToolTipBase, color(BG_CARD));
    p.setColor(QPalette::ToolTipText, color(TEXT_PRIMARY));
    p.setColor(QPalette::PlaceholderText, color(TEXT_MUTED));
    p.setColor(QPalette::Link, color(ACCENT));
    p.setColor(QPalette::Mid, color(BORDER));
    p.setColor(QPalette::Dark, color(BG_DARK));
    p.setColor(QPalette::Shadow, color(BG_DARK));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, color(TEXT_MUTED));
    QApplication::setPalette(p);
}

QFont font(int pixel_size, bool bold = false) {
    QFont f = QApplication::font();
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QLabel* label(const QString& text, QWidget* parent, const QFont& f, const QString& text_color) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color(text_color));
    p.setColor(QPalette::Text, color(text_color));
    l->setPalette(p);
    return l;
}

QWidget* badge(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* dot = new QFrame(box);
    dot->setObjectName(QStringLiteral("badgeDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("#badgeDot { background-color: %1; border-radius: 4px; }").arg(RED));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    auto* text_label = new QLabel(box);
    text_label->setFont(font(12));
    text_label->setStyleSheet(QStringLiteral("color: %1;").arg(TEXT_SECONDARY));
    text_label->setTextFormat(Qt::PlainText);
    text_label->setText(text);
    row->addWidget(text_label, 0, Qt::AlignVCenter);
    return box;
}

QWidget* empty_panel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(60);
    QFont emoji = font(48);
    emoji.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                       QStringLiteral("Segoe UI Emoji"), QApplication::font().family()});
    column->addWidget(label(QStringLiteral("\u2699"), panel, emoji, TEXT_MUTED), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(label(QStringLiteral("ADB Not Found"), panel, font(18, true), TEXT_SECONDARY), 0,
                      Qt::AlignHCenter);
    column->addSpacing(8);
    QLabel* description = label(QStringLiteral("Expected at:\ntools/macos/platform-tools/adb\n\n"
                                               "See README.md for setup instructions."),
                                panel, font(13), TEXT_MUTED);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumivo & APK Installer"));
    window.resize(580, 650);
    window.setMinimumSize(480, 400);
    use_dark_look();
    QPalette window_palette = window.palette();
    window_palette.setColor(QPalette::Window, color(BG_DARK));
    window.setPalette(window_palette);
    window.setAutoFillBackground(true);

    auto* root = new QVBoxLayout(&window);
    root->setContentsMargins(24, 24, 24, 16);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    QFont title_font = font(26, true);
    title_font.setFamilies({QStringLiteral("SF Pro Display"), QApplication::font().family()});
    header->addWidget(label(window.windowTitle(), &window, title_font, TEXT_PRIMARY), 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("\u27F3  Refresh"), &window);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setFixedSize(90, 32);
    refresh->setFont(font(12));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet(
        QStringLiteral("#refreshButton { background-color: transparent; border: 1px solid %1;"
                       " border-radius: 6px; color: %2; }"
                       "#refreshButton:hover { background-color: %3; }"
                       "#refreshButton:focus { border-color: %4; }")
            .arg(BORDER, TEXT_SECONDARY, BG_CARD_HOVER, ACCENT_DIM));
    header->addWidget(refresh, 0, Qt::AlignVCenter);
    root->addLayout(header);

    root->addSpacing(12);
    auto* status_row = new QHBoxLayout;
    status_row->setSpacing(0);
    status_row->addWidget(badge(QStringLiteral("ADB \u2717"), &window), 0, Qt::AlignVCenter);
    status_row->addSpacing(16);
    status_row->addWidget(badge(QStringLiteral("scrcpy \u2717"), &window), 0, Qt::AlignVCenter);
    status_row->addSpacing(16);
    status_row->addStretch(1);
    status_row->addWidget(label(QStringLiteral("v2.0.0"), &window, font(11), TEXT_MUTED), 0,
                          Qt::AlignVCenter);
    status_row->addSpacing(16);
    status_row->addWidget(label(QString(), &window, font(12), TEXT_MUTED), 0, Qt::AlignVCenter);
    root->addLayout(status_row);

    root->addSpacing(16);
    auto* separator = new QFrame(&window);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    separator->setStyleSheet(
        QStringLiteral("#separator { background-color: %1; border: none; }").arg(BORDER));
    root->addWidget(separator);

    root->addSpacing(16);
    auto* list = new QScrollArea(&window);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(BG_CARD, BG_CARD_HOVER));
    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->addWidget(empty_panel(content), 1);
    list->setWidget(content);
    list->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    root->addWidget(list, 1);

    root->addSpacing(8);
    auto* bar = new QFrame(&window);
    bar->setObjectName(QStringLiteral("apkStatusFrame"));
    bar->setFixedHeight(36);
    bar->setStyleSheet(
        QStringLiteral("#apkStatusFrame { background-color: %1; border-radius: 8px; border: none; }")
            .arg(BG_CARD));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(8, 0, 8, 0);
    QLabel* bar_label = label(QString(), bar, font(12), TEXT_MUTED);
    bar_label->setAlignment(Qt::AlignCenter);
    bar_layout->addWidget(bar_label);
    root->addWidget(bar);

    window.show();
    return app.exec();
}
