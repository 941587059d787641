#pragma once

#include <QStringView>
#include <QWidget>

class QFrame;
class QLabel;

namespace lumivo {

// A tool's status in the header: a coloured dot and a label. Only the dot carries the status colour.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(QWidget* parent, const QString& text = QString(), QStringView color = u"#4A5568");

    void update_status(const QString& text, QStringView color);

    QFrame* dot = nullptr;
    QLabel* label = nullptr;

private:
    void set_dot_color(QStringView color);
};

} // namespace lumivo
