#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <chrono>

namespace lumivo {

// What the status bar shows, when several things want it at once: installs from the window on two
// devices, their results, a mirror's own install feedback. Two layers:
// - messages (a result, a mirror's "Installing..."): the newest wins, and stands until removed;
// - lines of work still under way (an install's progress): shown while no message stands, the newest
//   started one first; a new text for a line keeps its place, so a percentage never hides a result.
// When the message shown goes, the next one down shows: an older message still standing, or else the
// line of what still runs, or else nothing.
class StatusMessages : public QObject {
    Q_OBJECT
public:
    explicit StatusMessages(QObject* parent = nullptr);

    // A message under `key`: it becomes the newest, whether or not the key had one.
    void show(const QString& key, const QString& text, QStringView color);
    void remove(const QString& key);
    // A message that stands for `shown` and then goes (a result): a later one never moves its end.
    void show_for(const QString& text, QStringView color, std::chrono::milliseconds shown);
    // A line of work under way under `key`: added as the newest, or its text changed in place.
    void set_line(const QString& key, const QString& text, QStringView color);
    void remove_line(const QString& key);

    QString text() const { return shown_.text; }

Q_SIGNALS:
    // What the bar shows changed; an empty text in TEXT_MUTED when nothing stands.
    void changed(const QString& text, QStringView color);

private:
    struct Entry {
        QString key;
        QString text;
        QString color;
    };
    void update();

    QList<Entry> messages_; // oldest first
    QList<Entry> lines_;    // oldest first
    Entry shown_;
    quint64 timed_shown_ = 0;
};

} // namespace lumivo
