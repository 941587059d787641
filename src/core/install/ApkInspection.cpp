#include "core/install/ApkInspection.h"

#include "core/install/ZipArchive.h"

#include <QFileInfo>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

const QString MANIFEST = u"AndroidManifest.xml"_s;

} // namespace

QString ApkFacts::display_name() const {
    const QString name = QFileInfo(file).fileName();
    return entry.isEmpty() ? name : u"%1 (in %2)"_s.arg(entry.section(u'/', -1), name);
}

ApkInspection inspect_apk(const QString& path) {
    ApkInspection inspection;
    inspection.facts.file = path;
    inspection.facts.size = QFileInfo(path).size();
    QString why;
    const std::unique_ptr<ZipArchive> apk = ZipArchive::open(path, &why);
    if (!apk) {
        inspection.refusal = u"%1 cannot be installed: %2."_s.arg(QFileInfo(path).fileName(), why);
        return inspection;
    }
    return inspect_apk(*apk, inspection.facts);
}

ApkInspection inspect_apk(const ZipArchive& apk, const ApkFacts& where) {
    ApkInspection inspection;
    inspection.facts = where;
    const QString name = where.display_name();
    const std::optional<ZipArchive::Entry> entry = apk.find(MANIFEST);
    if (!entry) {
        inspection.refusal = u"%1 is not an app: it has no AndroidManifest.xml."_s.arg(name);
        return inspection;
    }
    QString why;
    const std::optional<QByteArray> bytes = apk.read(*entry, MANIFEST_SIZE_LIMIT, &why);
    if (!bytes) {
        inspection.refusal = u"%1 cannot be installed: %2."_s.arg(name, why);
        return inspection;
    }
    const ManifestReading reading = read_binary_manifest(*bytes);
    if (!reading.ok()) {
        inspection.refusal = u"%1 is not a valid app: %2."_s.arg(name, reading.error);
        return inspection;
    }
    inspection.facts.manifest = reading.facts;
    return inspection;
}

} // namespace lumivo
