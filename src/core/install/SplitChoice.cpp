#include "core/install/SplitChoice.h"

#include "core/install/InstallGrouping.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

const QStringList ABIS{u"armeabi"_s, u"armeabi_v7a"_s, u"arm64_v8a"_s, u"x86"_s,
                       u"x86_64"_s,  u"mips"_s,        u"mips64"_s,    u"riscv64"_s};
// In order of density, with each bucket's dpi.
const QList<std::pair<QString, int>> DENSITIES{{u"ldpi"_s, 120},   {u"mdpi"_s, 160},  {u"tvdpi"_s, 213},
                                               {u"hdpi"_s, 240},   {u"xhdpi"_s, 320}, {u"xxhdpi"_s, 480},
                                               {u"xxxhdpi"_s, 640}};

enum class Kind { module, abi, density, language, other };

// A split's module and what it configures: "config.arm64_v8a" is the base's ABI split,
// "feature.config.xxhdpi" a feature's density split, "feature" a feature module.
struct SplitName {
    QString module;
    Kind kind = Kind::module;
    QString value;
};

SplitName split_name(const QString& split) {
    SplitName name;
    QString config;
    if (split.startsWith(u"config."_s)) {
        config = split.mid(7);
    } else if (const qsizetype at = split.indexOf(u".config."_s); at >= 0) {
        name.module = split.left(at);
        config = split.mid(at + 8);
    } else {
        name.module = split;
        return name;
    }
    name.value = config;
    static const QRegularExpression language(u"^[a-z]{2,3}([_-][A-Za-z0-9]+)?$"_s);
    if (ABIS.contains(config))
        name.kind = Kind::abi;
    else if (std::any_of(DENSITIES.begin(), DENSITIES.end(),
                         [&](const auto& d) { return d.first == config; }))
        name.kind = Kind::density;
    else if (language.match(config).hasMatch())
        name.kind = Kind::language;
    else
        name.kind = Kind::other;
    return name;
}

int density_of(const QString& bucket) {
    for (const auto& [name, dpi] : DENSITIES)
        if (name == bucket)
            return dpi;
    return 0;
}

} // namespace

int parse_sdk(const QByteArray& answer) {
    bool ok = false;
    const int sdk = answer.trimmed().toInt(&ok);
    return ok && sdk > 0 ? sdk : 0;
}

QStringList parse_abi_list(const QByteArray& answer) {
    QStringList abis;
    for (const QByteArray& abi : answer.trimmed().split(','))
        if (!abi.trimmed().isEmpty())
            abis << QString::fromLatin1(abi.trimmed());
    return abis;
}

int parse_wm_density(const QByteArray& answer) {
    int physical = 0, override_density = 0;
    for (const QByteArray& line : answer.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const int value = line.mid(colon + 1).trimmed().toInt();
        if (line.startsWith("Physical density"))
            physical = value;
        else if (line.startsWith("Override density"))
            override_density = value;
    }
    return override_density > 0 ? override_density : std::max(physical, 0);
}

QString parse_language(const QByteArray& persist_locale, const QByteArray& product_locale) {
    const QByteArray locale =
        persist_locale.trimmed().isEmpty() ? product_locale.trimmed() : persist_locale.trimmed();
    static const QRegularExpression language(u"^([a-z]{2,3})([_-].*)?$"_s);
    const QRegularExpressionMatch match = language.match(QString::fromLatin1(locale).toLower());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString density_bucket(int dpi) {
    for (const auto& [name, bucket] : DENSITIES)
        if (dpi <= bucket)
            return name;
    return DENSITIES.last().first;
}

QString SplitChoice::summary() const {
    return u"%1 of %2 parts for this phone"_s.arg(chosen.size()).arg(offered);
}

SplitChoice choose_splits(const QList<ApkFacts>& parts, const DeviceProfile& device) {
    SplitChoice choice;
    choice.offered = static_cast<int>(parts.size());
    if (parts.isEmpty()) {
        choice.refusal = u"The bundle holds no APK."_s;
        return choice;
    }
    const QString bundle = QFileInfo(parts.first().file).fileName();
    // Variants by SDK level: of parts with one split name, the one of the highest minSdkVersion that the
    // device runs (all of them when its level is unknown: the grouping then refuses twins).
    QHash<QString, const ApkFacts*> by_split;
    QStringList order;
    for (const ApkFacts& part : parts) {
        const QString& split = part.manifest.split;
        if (device.sdk > 0 && part.manifest.min_sdk > device.sdk) {
            choice.reasons << u"%1: needs API level %2"_s.arg(part.entry).arg(part.manifest.min_sdk);
            continue;
        }
        const ApkFacts* known = by_split.value(split);
        if (!known)
            order << split;
        if (!known || part.manifest.min_sdk > known->manifest.min_sdk)
            by_split.insert(split, &part);
    }
    if (!by_split.contains(QString())) {
        const std::optional<QString> why = sdk_refusal(parts, device.sdk);
        choice.refusal = why ? *why : u"%1 holds no base APK, so it is no whole app."_s.arg(bundle);
        return choice;
    }
    // Per module, what the device takes of each kind.
    const QString bucket = device.density > 0 ? density_bucket(device.density) : QString();
    QHash<QString, QString> abi_of, density_of_module;
    QHash<QString, QStringList> abis_offered;
    QHash<QString, QList<QString>> densities_offered;
    for (const QString& split : std::as_const(order)) {
        const SplitName name = split_name(split);
        if (name.kind == Kind::abi)
            abis_offered[name.module] << name.value;
        else if (name.kind == Kind::density)
            densities_offered[name.module] << name.value;
    }
    for (auto it = abis_offered.cbegin(); it != abis_offered.cend(); ++it) {
        QString pick;
        for (const QString& abi : device.abis) {
            const QString wanted = QString(abi).replace(u'-', u'_');
            if (it->contains(wanted)) {
                pick = wanted;
                break;
            }
        }
        if (pick.isEmpty() && device.abis.isEmpty())
            pick = it->first(); // the device did not say: its parts name the most common first
        if (pick.isEmpty()) {
            choice.refusal = u"%1 is built for %2, and this device runs %3."_s.arg(
                bundle, QStringList(*it).replaceInStrings(u"_"_s, u"-"_s).join(u", "_s),
                device.abis.join(u", "_s));
            return choice;
        }
        abi_of.insert(it.key(), pick);
    }
    for (auto it = densities_offered.cbegin(); it != densities_offered.cend(); ++it) {
        const int want = density_of(bucket.isEmpty() ? u"xxhdpi"_s : bucket);
        QString pick;
        int best = 0;
        // The smallest bucket at or above the device's; failing that, the largest below it.
        for (const QString& offered : *it) {
            const int dpi = density_of(offered);
            const bool better = pick.isEmpty() || (dpi >= want && (best < want || dpi < best)) ||
                                (dpi < want && best < want && dpi > best);
            if (better) {
                pick = offered;
                best = dpi;
            }
        }
        density_of_module.insert(it.key(), pick);
    }
    for (const QString& split : std::as_const(order)) {
        const ApkFacts& part = *by_split.value(split);
        const SplitName name = split_name(split);
        bool take = true;
        switch (name.kind) {
        case Kind::abi:
            take = abi_of.value(name.module) == name.value;
            break;
        case Kind::density:
            take = density_of_module.value(name.module) == name.value;
            break;
        case Kind::language:
            take = !device.language.isEmpty() &&
                   name.value.left(name.value.indexOf(u'_')).left(3) == device.language;
            break;
        case Kind::module:
        case Kind::other:
            break;
        }
        choice.reasons << u"%1: %2"_s.arg(part.entry, take ? u"taken"_s : u"not for this device"_s);
        if (!take)
            continue;
        if (split.isEmpty())
            choice.chosen.prepend(part);
        else
            choice.chosen.append(part);
    }
    if (const std::optional<QString> why = sdk_refusal(choice.chosen, device.sdk))
        choice.refusal = *why;
    return choice;
}

} // namespace lumivo
