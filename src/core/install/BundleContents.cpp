#include "core/install/BundleContents.h"

#include "core/install/ZipArchive.h"

#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype JSON_LIMIT = 1024 * 1024;

bool is_apk_entry(const QString& name) {
    return name.endsWith(u".apk"_s, Qt::CaseInsensitive) && !name.endsWith(u'/');
}

} // namespace

bool is_bundle_name(const QString& path) {
    for (const QLatin1StringView suffix : {".apks"_L1, ".xapk"_L1, ".apkm"_L1})
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

BundleContents inspect_bundle(const QString& path, qint64* inflate_budget) {
    qint64 own_budget = DROP_INFLATE_LIMIT;
    qint64& budget = inflate_budget ? *inflate_budget : own_budget;
    BundleContents contents;
    contents.file = path;
    const QString name = QFileInfo(path).fileName();
    auto refuse = [&](const QString& why) {
        contents.refusal = why;
        contents.apks.clear();
        contents.obbs.clear();
        return contents;
    };
    QString why;
    ZipLimits limits;
    limits.entries = BUNDLE_ENTRY_LIMIT;
    const std::unique_ptr<ZipArchive> bundle = ZipArchive::open(path, &why, limits);
    if (!bundle) {
        // APKMirror's protected bundles are no ZIP archive at all, or one of encrypted entries.
        if (path.endsWith(u".apkm"_s, Qt::CaseInsensitive) &&
            (why.contains(u"encrypted"_s) || why.contains(u"not a ZIP"_s)))
            return refuse(u"%1 is an encrypted APKMirror bundle, which only APKMirror's own installer "
                          u"opens: download the app as an unencrypted bundle or as APKs."_s.arg(name));
        return refuse(u"%1 cannot be installed: %2."_s.arg(name, why));
    }
    // bundletool puts the splits under splits/, beside standalone APKs for old Android versions that
    // a split-capable device never needs; other makers keep the APKs at the top.
    const bool has_splits_folder =
        std::any_of(bundle->entries().begin(), bundle->entries().end(), [](const ZipArchive::Entry& e) {
            return e.name.startsWith(u"splits/"_s) && is_apk_entry(e.name);
        });
    for (const ZipArchive::Entry& entry : bundle->entries()) {
        if (entry.name.startsWith(u"Android/obb/"_s, Qt::CaseInsensitive) &&
            entry.name.endsWith(u".obb"_s, Qt::CaseInsensitive)) {
            contents.obbs.append({entry.name, entry.name.section(u'/', -1), entry.size});
            continue;
        }
        if (!is_apk_entry(entry.name) || (has_splits_folder && !entry.name.startsWith(u"splits/"_s)))
            continue;
        if (!entry.stored) {
            if (entry.size > budget)
                return refuse(
                    u"%1 cannot be installed: its compressed APKs, with those of the bundles "
                    u"dropped with it, are more than is read in memory to check them (%2 MiB)."_s.arg(name)
                        .arg(DROP_INFLATE_LIMIT / (1024 * 1024)));
            budget -= entry.size;
        }
        const std::unique_ptr<ZipArchive> apk = bundle->open_inner(entry, &why);
        if (!apk)
            return refuse(u"%1 cannot be installed: %2."_s.arg(name, why));
        ApkFacts where;
        where.file = path;
        where.entry = entry.name;
        where.size = entry.size;
        const ApkInspection inspection = inspect_apk(*apk, where);
        if (!inspection.ok())
            return refuse(inspection.refusal);
        const QString& package = inspection.facts.manifest.package;
        if (!contents.package.isEmpty() && package != contents.package)
            return refuse(u"%1 holds parts of two apps (%2 and %3), which no app bundle does."_s.arg(
                name, contents.package, package));
        contents.package = package;
        contents.apks.append(inspection.facts);
    }
    if (contents.apks.isEmpty())
        return refuse(u"%1 holds no APK, so there is nothing to install."_s.arg(name));
    if (const std::optional<ZipArchive::Entry> manifest = bundle->find(u"manifest.json"_s)) {
        const std::optional<QByteArray> bytes = bundle->read(*manifest, JSON_LIMIT, &why);
        const nlohmann::json json =
            bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false) : nlohmann::json();
        if (!bytes || json.is_discarded() || !json.is_object())
            return refuse(u"%1 cannot be installed: its manifest.json is damaged."_s.arg(name));
        const auto listed = json.find("package_name");
        if (listed != json.end() && listed->is_string() &&
            QString::fromStdString(listed->get<std::string>()) != contents.package)
            return refuse(
                u"%1 cannot be installed: its manifest.json names another app than its APKs."_s.arg(name));
    }
    if (!contents.obbs.isEmpty() && !path.endsWith(u".xapk"_s, Qt::CaseInsensitive))
        contents.obbs.clear(); // expansion files come only with .xapk bundles
    // The app looks for its expansion files by name, in one folder: two of one name cannot both be there,
    // and the second would silently replace the first. Shared storage compares names without case.
    QHash<QString, QString> obb_entries;
    for (const BundleContents::Obb& obb : std::as_const(contents.obbs)) {
        const QString other = obb_entries.value(obb.name.toLower());
        if (!other.isEmpty())
            return refuse(u"%1 cannot be installed: %2 and %3 would both be the expansion file %4."_s.arg(
                name, other, obb.entry, obb.name));
        obb_entries.insert(obb.name.toLower(), obb.entry);
    }
    return contents;
}

} // namespace lumivo
