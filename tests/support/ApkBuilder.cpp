#include "support/ApkBuilder.h"
#include "support/TestHost.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <zip.h>

#include <vector>

namespace lumivo::test {

namespace {

constexpr quint32 NONE = 0xffffffff;

void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray chunk(quint16 type, quint16 header_size, const QByteArray& header_rest, const QByteArray& body) {
    QByteArray out;
    put16(out, type);
    put16(out, header_size);
    put32(out, quint32(8 + header_rest.size() + body.size()));
    return out + header_rest + body;
}

QByteArray string_pool(const QStringList& strings, bool utf8) {
    QByteArray offsets, data;
    for (const QString& s : strings) {
        put32(offsets, quint32(data.size()));
        if (utf8) {
            const QByteArray bytes = s.toUtf8();
            data.append(char(s.size()));
            data.append(char(bytes.size()));
            data.append(bytes);
            data.append('\0');
        } else {
            put16(data, quint16(s.size()));
            for (QChar c : s)
                put16(data, c.unicode());
            put16(data, 0);
        }
    }
    while (data.size() % 4)
        data.append('\0');
    QByteArray header;
    put32(header, quint32(strings.size()));
    put32(header, 0);                            // styles
    put32(header, utf8 ? 0x100 : 0);             // flags
    put32(header, quint32(28 + offsets.size())); // strings start
    put32(header, 0);                            // styles start
    return chunk(0x0001, 28, header, offsets + data);
}

struct Attribute {
    quint32 ns, name, raw;
    quint8 type;
    quint32 data;
};

QByteArray node_header() {
    QByteArray out;
    put32(out, 1);    // line
    put32(out, NONE); // comment
    return out;
}

QByteArray start_element(quint32 name, const QList<Attribute>& attributes) {
    QByteArray ext;
    put32(ext, NONE);
    put32(ext, name);
    put16(ext, 20);
    put16(ext, 20);
    put16(ext, quint16(attributes.size()));
    put16(ext, 0);
    put16(ext, 0);
    put16(ext, 0);
    for (const Attribute& a : attributes) {
        put32(ext, a.ns);
        put32(ext, a.name);
        put32(ext, a.raw);
        put16(ext, 8);
        ext.append('\0');
        ext.append(char(a.type));
        put32(ext, a.data);
    }
    return chunk(0x0102, 16, node_header(), ext);
}

QByteArray end_element(quint32 name) {
    QByteArray ext;
    put32(ext, NONE);
    put32(ext, name);
    return chunk(0x0103, 16, node_header(), ext);
}

QByteArray name_space(quint16 type, quint32 prefix, quint32 uri) {
    QByteArray ext;
    put32(ext, prefix);
    put32(ext, uri);
    return chunk(type, 16, node_header(), ext);
}

} // namespace

QByteArray binary_manifest(const TestManifest& manifest) {
    // Attributes with framework ids come first, as aapt orders them, so the resource map covers them.
    enum : quint32 {
        VERSION_CODE,
        MIN_SDK,
        ANDROID,
        URI,
        PACKAGE,
        SPLIT,
        MANIFEST,
        USES_SDK,
        PACKAGE_VALUE,
        SPLIT_VALUE,
        MIN_SDK_VALUE
    };
    const QStringList strings{QStringLiteral("versionCode"),
                              QStringLiteral("minSdkVersion"),
                              QStringLiteral("android"),
                              QStringLiteral("http://schemas.android.com/apk/res/android"),
                              QStringLiteral("package"),
                              QStringLiteral("split"),
                              QStringLiteral("manifest"),
                              QStringLiteral("uses-sdk"),
                              manifest.package,
                              manifest.split,
                              manifest.min_sdk};
    QByteArray map;
    put32(map, 0x0101021b);
    put32(map, 0x0101020c);
    QList<Attribute> top{{NONE, PACKAGE, PACKAGE_VALUE, 0x03, PACKAGE_VALUE},
                         {URI, VERSION_CODE, NONE, 0x10, quint32(manifest.version_code)}};
    if (!manifest.split.isEmpty())
        top.append({NONE, SPLIT, SPLIT_VALUE, 0x03, SPLIT_VALUE});
    bool number = false;
    const uint level = manifest.min_sdk.toUInt(&number);
    const Attribute sdk = number ? Attribute{URI, MIN_SDK, NONE, 0x10, level}
                                 : Attribute{URI, MIN_SDK, MIN_SDK_VALUE, 0x03, MIN_SDK_VALUE};
    const QByteArray body = string_pool(strings, manifest.utf8) + chunk(0x0180, 8, {}, map) +
                            name_space(0x0100, ANDROID, URI) + start_element(MANIFEST, top) +
                            start_element(USES_SDK, {sdk}) + end_element(USES_SDK) + end_element(MANIFEST) +
                            name_space(0x0101, ANDROID, URI);
    return chunk(0x0003, 8, {}, body);
}

bool write_zip(const QString& path, const QList<ZipItem>& items) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // libzip reads the buffers when it closes the archive.
    std::vector<QByteArray> keep;
    keep.reserve(size_t(items.size()));
    for (const ZipItem& item : items) {
        keep.push_back(item.bytes);
        zip_source_t* source =
            zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(item.bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, item.name.toUtf8().constData(), source,
                                                        ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                         : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
    }
    return zip_close(archive) == 0;
}

QByteArray zip_bytes(const QList<ZipItem>& items) {
    // A path of its own rather than an open QTemporaryFile: libzip writes a new file and renames it over
    // the target, which Windows refuses while another handle holds the target open.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    if (!dir.isValid() || !write_zip(path, items))
        return {};
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QByteArray sharing_first_body(const QByteArray& zip) {
    QByteArray shared = zip;
    const qsizetype end = shared.lastIndexOf("PK\x05\x06");
    if (end < 0)
        return {};
    const quint32 first = qFromLittleEndian<quint32>(shared.constData() + end + 16);
    QByteArray zero;
    put32(zero, 0);
    for (qsizetype at = shared.indexOf("PK\x01\x02", first); at >= 0 && at < end;
         at = shared.indexOf("PK\x01\x02", at + 46))
        shared.replace(at + 42, 4, zero);
    return shared;
}

bool write_many_entries_zip(const QString& path, qint64 entries, bool zip64) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Written in pieces: a million entries make about 100 MB.
    QByteArray out;
    qint64 written = 0;
    auto flush = [&](bool last) {
        if (out.size() < (1 << 20) && !last)
            return true;
        written += out.size();
        const bool ok = file.write(out) == out.size();
        out.clear();
        return ok;
    };
    for (qint64 i = 0; i < entries; ++i) {
        const QByteArray name = "e" + QByteArray::number(i);
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0); // stored
        put32(out, 0); // time, date
        put32(out, 0); // crc
        put32(out, 0);
        put32(out, 0);
        put16(out, quint16(name.size()));
        put16(out, 0);
        out.append(name);
        if (!flush(false))
            return false;
    }
    if (!flush(true))
        return false;
    const qint64 directory_at = written;
    qint64 offset = 0;
    for (qint64 i = 0; i < entries; ++i) {
        const QByteArray name = "e" + QByteArray::number(i);
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        put16(out, quint16(name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, quint32(offset));
        out.append(name);
        offset += 30 + name.size();
        if (!flush(false))
            return false;
    }
    if (!flush(true))
        return false;
    const qint64 directory_size = written - directory_at;
    zip64 = zip64 || entries > 0xfffe;
    if (zip64) {
        const qint64 end64_at = written;
        auto put64 = [&out](qint64 value) {
            put32(out, quint32(quint64(value) & 0xffffffff));
            put32(out, quint32(quint64(value) >> 32));
        };
        put32(out, 0x06064b50);
        put64(44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(entries);
        put64(entries);
        put64(directory_size);
        put64(directory_at);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(end64_at);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put32(out, 0);
    const quint16 count = zip64 ? 0xffff : quint16(entries);
    put16(out, count);
    put16(out, count);
    put32(out, zip64 ? NONE : quint32(directory_size));
    put32(out, zip64 ? NONE : quint32(directory_at));
    put16(out, 0);
    return flush(true);
}

QByteArray apk_bytes(const TestManifest& manifest, qint64 size, quint32 seed) {
    const QByteArray compiled = binary_manifest(manifest);
    const qint64 length = std::max<qint64>(0, size - compiled.size() - 200);
    std::vector<quint32> words(size_t(length / 4 + 1));
    QRandomGenerator(seed).fillRange(words.data(), qsizetype(words.size()));
    const QByteArray payload(reinterpret_cast<const char*>(words.data()), length);
    return zip_bytes(
        {{QStringLiteral("AndroidManifest.xml"), compiled}, {QStringLiteral("classes.dex"), payload, true}});
}

QString ArchiveFolder::write(const QString& name, const QByteArray& bytes) const {
    return write_file_at(dir_.filePath(name), bytes);
}

} // namespace lumivo::test
