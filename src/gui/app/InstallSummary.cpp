#include "gui/app/InstallSummary.h"

#include "gui/theme/Buttons.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumivo {

namespace {
constexpr int REASON_WIDTH = 300;
} // namespace

InstallSummary::InstallSummary(QWidget* owner, const QList<Row>& rows) : QDialog(owner) {
    setObjectName(QStringLiteral("installSummary"));
    setWindowTitle(QStringLiteral("Installs Finished"));
    setAttribute(Qt::WA_DeleteOnClose);
    // One look at it, while the window goes on: no grab, as a popup per install had.
    setWindowModality(Qt::NonModal);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    const auto succeeded =
        std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.success; });
    layout->addWidget(
        make_label(this, QStringLiteral("summaryTitle"),
                   QStringLiteral("%1 of %2 installs succeeded").arg(succeeded).arg(rows.size()),
                   pixel_font(15, true), TEXT_PRIMARY));

    auto* list = new QWidget;
    auto* grid = new QGridLayout(list);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows.at(i);
        grid->addWidget(
            make_label(list, QStringLiteral("summaryDevice"), row.device, pixel_font(13, true), TEXT_PRIMARY),
            i, 0, Qt::AlignTop);
        grid->addWidget(
            make_label(list, QStringLiteral("summaryFile"), row.what, pixel_font(12), TEXT_SECONDARY), i, 1,
            Qt::AlignTop);
        QLabel* outcome =
            make_label(list, QStringLiteral("summaryResult"), row.outcome, pixel_font(12), row.color);
        outcome->setWordWrap(true);
        outcome->setFixedWidth(REASON_WIDTH);
        grid->addWidget(outcome, i, 2, Qt::AlignTop);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row in sight up to a screenful's share; more scroll.
    scroll->setMinimumSize(list->sizeHint().width(), std::min(list->sizeHint().height(), 360));
    layout->addWidget(scroll, 1);

    QPushButton* ok = make_filled_button(this, QStringLiteral("summaryOkButton"), QStringLiteral("OK"),
                                         QSize(100, 32), pixel_font(13, true), ACCENT, ACCENT_DIM, BG_DARK);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

InstallSummary* InstallSummary::open(QWidget* owner, const QList<Row>& rows) {
    auto* summary = new InstallSummary(owner, rows);
    summary->show();
    return summary;
}

} // namespace lumivo
