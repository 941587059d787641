#include "core/install/InstallGrouping.h"

#include "core/install/BundleContents.h"

#include <QHash>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

// A refused set installs nothing, not even the apps that were sound.
AppGrouping refused(AppGrouping grouping) {
    grouping.apps.clear();
    return grouping;
}

} // namespace

AppGrouping group_apks(const QList<ApkFacts>& apks) {
    AppGrouping grouping;
    QStringList order;
    QHash<QString, QList<ApkFacts>> by_package;
    for (const ApkFacts& apk : apks) {
        const QString& package = apk.manifest.package;
        if (!by_package.contains(package))
            order.append(package);
        by_package[package].append(apk);
    }
    for (const QString& package : std::as_const(order)) {
        const QList<ApkFacts>& files = by_package[package];
        const ApkFacts* base = nullptr;
        QHash<QString, const ApkFacts*> splits;
        for (const ApkFacts& apk : files) {
            if (apk.manifest.split.isEmpty()) {
                if (base) {
                    grouping.refusal = u"%1 and %2 are both the base of %3: choose one of them."_s.arg(
                        base->display_name(), apk.display_name(), package);
                    return refused(grouping);
                }
                base = &apk;
                continue;
            }
            if (const ApkFacts* twin = splits.value(apk.manifest.split)) {
                grouping.refusal = u"%1 and %2 are the same part (%3) of %4: choose one of them."_s.arg(
                    twin->display_name(), apk.display_name(), apk.manifest.split, package);
                return refused(grouping);
            }
            splits.insert(apk.manifest.split, &apk);
        }
        if (!base) {
            const ApkFacts& split = files.first();
            grouping.refusal =
                u"%1 is only a part (%2) of %3, and the app's base APK is not among the files: add it."_s.arg(
                    split.display_name(), split.manifest.split, package);
            return refused(grouping);
        }
        QList<ApkFacts> app{*base};
        for (const ApkFacts& apk : files) {
            if (&apk == base)
                continue;
            if (apk.manifest.version_code != base->manifest.version_code) {
                grouping.refusal = u"%1 belongs to version %2 of %3, but its base %4 is version %5: they "
                                   u"cannot be installed together."_s.arg(apk.display_name())
                                       .arg(apk.manifest.version_code)
                                       .arg(package, base->display_name())
                                       .arg(base->manifest.version_code);
                return refused(grouping);
            }
            app.append(apk);
        }
        grouping.apps.append(app);
    }
    return grouping;
}

InstallPlan plan_installs(const QStringList& files) {
    InstallPlan plan;
    QList<ApkFacts> apks;
    qint64 inflate_budget = DROP_INFLATE_LIMIT; // for all the bundles together
    for (const QString& file : files) {
        if (is_bundle_name(file)) {
            BundleContents contents = inspect_bundle(file, &inflate_budget);
            if (!contents.ok()) {
                plan.refusal = contents.refusal;
                return plan;
            }
            plan.bundles << contents;
            continue;
        }
        const ApkInspection inspection = inspect_apk(file);
        if (!inspection.ok()) {
            plan.refusal = inspection.refusal;
            return plan;
        }
        apks << inspection.facts;
    }
    AppGrouping grouping = group_apks(apks);
    if (!grouping.ok()) {
        plan.refusal = grouping.refusal;
        plan.bundles.clear();
        return plan;
    }
    plan.apps = std::move(grouping.apps);
    return plan;
}

std::optional<QString> sdk_refusal(const QList<ApkFacts>& app, int device_sdk) {
    if (device_sdk <= 0)
        return std::nullopt;
    for (const ApkFacts& apk : app) {
        const ManifestFacts& manifest = apk.manifest;
        if (manifest.min_sdk <= device_sdk)
            continue;
        const QString needs = manifest.min_sdk_text.isEmpty()
                                  ? u"Android API level %1"_s.arg(manifest.min_sdk)
                                  : u"the preview release %1 of Android"_s.arg(manifest.min_sdk_text);
        return u"%1 needs %2, and this device has API level %3."_s.arg(apk.display_name(), needs)
            .arg(device_sdk);
    }
    return std::nullopt;
}

} // namespace lumivo
