#include "gui/app/StatusMessages.h"

#include "gui/theme/Palette.h"

#include <QTimer>

namespace lumivo {

namespace {

template <typename List> qsizetype index_of(const List& entries, const QString& key) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).key == key)
            return i;
    }
    return -1;
}

} // namespace

StatusMessages::StatusMessages(QObject* parent) : QObject(parent) {
    shown_.color = TEXT_MUTED.toString();
}

void StatusMessages::show(const QString& key, const QString& text, QStringView color) {
    if (const qsizetype at = index_of(messages_, key); at >= 0)
        messages_.removeAt(at);
    messages_.append({key, text, color.toString()});
    update();
}

void StatusMessages::remove(const QString& key) {
    if (const qsizetype at = index_of(messages_, key); at >= 0) {
        messages_.removeAt(at);
        update();
    }
}

void StatusMessages::show_for(const QString& text, QStringView color, std::chrono::milliseconds shown) {
    const QString key = QStringLiteral("timed:%1").arg(++timed_shown_);
    show(key, text, color);
    QTimer::singleShot(shown, Qt::PreciseTimer, this, [this, key] { remove(key); });
}

void StatusMessages::set_line(const QString& key, const QString& text, QStringView color) {
    if (const qsizetype at = index_of(lines_, key); at >= 0)
        lines_[at] = {key, text, color.toString()};
    else
        lines_.append({key, text, color.toString()});
    update();
}

void StatusMessages::remove_line(const QString& key) {
    if (const qsizetype at = index_of(lines_, key); at >= 0) {
        lines_.removeAt(at);
        update();
    }
}

void StatusMessages::update() {
    Entry next;
    next.color = TEXT_MUTED.toString();
    if (!messages_.isEmpty())
        next = messages_.last();
    else if (!lines_.isEmpty())
        next = lines_.last();
    if (next.text == shown_.text && next.color == shown_.color)
        return;
    shown_ = next;
    Q_EMIT changed(shown_.text, shown_.color);
}

} // namespace lumivo
