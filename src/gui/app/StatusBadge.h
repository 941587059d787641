#pragma once

#include <QStringView>
#include <QWidget>

class QFrame;
class QLabel;

namespace lumivo {

// A tool's status in the header: a coloured dot ("badgeDot") and a label ("badgeLabel"). Only the dot
// carries the status colour.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(QWidget* parent, const QString& text = QString(), QStringView color = u"#4A5568");

    void update_status(const QString& text, QStringView color);

private:
    void set_dot_color(QStringView color);

    QFrame* dot_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace lumivo
