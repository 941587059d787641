#include "core/tools/ToolEnvironment.h"

#include "core/tools/Host.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace lumivo {

namespace {

// Replaces the variable `name` (found by the host's rule for case) with `value`, so that the child
// sees a single variable; returns the value it had, or empty text.
QString replace_variable(Environment& env, const QString& name, const QString& value, bool ignore_case) {
    QString inherited;
    QString kept_name = name; // the inherited spelling ("Path") keeps its place
    bool found = false;
    for (auto it = env.begin(); it != env.end();) {
        const bool same = ignore_case ? it.key().compare(name, Qt::CaseInsensitive) == 0 : it.key() == name;
        if (same) {
            if (!found) {
                inherited = it.value();
                kept_name = it.key();
                found = true;
            }
            it = env.erase(it);
        } else {
            ++it;
        }
    }
    env.insert(kept_name, value);
    return inherited;
}

QString lookup(const Environment& env, const QString& name, bool ignore_case) {
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (ignore_case ? it.key().compare(name, Qt::CaseInsensitive) == 0 : it.key() == name)
            return it.value();
    }
    return QString();
}

} // namespace

Environment current_environment() {
    const QProcessEnvironment sys = QProcessEnvironment::systemEnvironment();
    Environment env;
    for (const QString& key : sys.keys())
        env.insert(key, sys.value(key));
    return env;
}

Environment build_env(const QString& adb_path, const QString& scrcpy_path, const Environment& base) {
    const Host h = host();
    const bool nocase = h.env_names_ignore_case();
    const QString sep = h.path_list_separator();
    Environment env = base;

    replace_variable(env, QStringLiteral("ADB"), adb_path, nocase);

    const QString inherited_path = lookup(env, QStringLiteral("PATH"), nocase);
    replace_variable(env, QStringLiteral("PATH"),
                     h.dir_part(scrcpy_path) + sep + h.dir_part(adb_path) + sep + inherited_path, nocase);

    if (h.is_darwin()) {
        const QString lib = h.join({h.dir_part(scrcpy_path), QStringLiteral("lib")});
        if (QFileInfo(lib).isDir()) {
            const QString name = QStringLiteral("DYLD_LIBRARY_PATH");
            replace_variable(env, name, lib + sep + lookup(env, name, nocase), nocase);
        }
    }
    return env;
}

} // namespace lumivo
