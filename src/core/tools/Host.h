#pragma once

#include <QString>
#include <QStringList>

namespace lumivo {

inline const QString WINDOWS = QStringLiteral("Windows");
inline const QString DARWIN = QStringLiteral("Darwin");

// Everything about the machine that changes what the program does: the system's name, the resource
// directory and the rules that follow from the system. main() fixes it once from the real machine;
// tests describe "Windows", "Darwin" or "Linux" with a folder of their own.
struct Host {
    QString system;     // "Windows", "Darwin", or the platform's own name ("Linux")
    QString script_dir; // absolute

    bool is_windows() const { return system == WINDOWS; }
    bool is_darwin() const { return system == DARWIN; }
    QChar dir_separator() const { return is_windows() ? QLatin1Char('\\') : QLatin1Char('/'); }
    QChar path_list_separator() const { return is_windows() ? QLatin1Char(';') : QLatin1Char(':'); }
    bool env_names_ignore_case() const { return is_windows(); }

    QString join(const QStringList& parts) const { return parts.join(dir_separator()); }
    // The directory part of a path written with this host's separators. QFileInfo cannot serve:
    // it knows only the separators of the machine it runs on, not those of the host described.
    QString dir_part(const QString& path) const;
    QString tools_dir() const { return join({script_dir, QStringLiteral("tools")}); }

    // The host this process runs on; `application_dir` is where the executable lies.
    static Host detect(const QString& application_dir);
    static QString system_name(const QString& kernel_type);
    static QString resource_dir(const QString& application_dir);
};

// The host in force: set once, before anything looks for a tool (main(), or a test's set-up).
Host host();
void set_host(const Host& h);

} // namespace lumivo
