#include "core/install/BinaryManifest.h"

#include <QList>
#include <QtEndian>

#include <optional>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

// Chunk types and value types of Android's resource format (ResourceTypes.h).
constexpr quint16 XML_FILE = 0x0003;
constexpr quint16 STRING_POOL = 0x0001;
constexpr quint16 RESOURCE_MAP = 0x0180;
constexpr quint16 START_ELEMENT = 0x0102;
constexpr quint16 END_ELEMENT = 0x0103;
constexpr quint8 TYPE_REFERENCE = 0x01;
constexpr quint8 TYPE_STRING = 0x03;
constexpr quint8 TYPE_INT_DEC = 0x10;
constexpr quint8 TYPE_INT_HEX = 0x11;
constexpr quint32 UTF8_FLAG = 0x100;
constexpr quint32 NONE = 0xffffffff;
// The framework's attribute ids: what the platform itself matches on, whatever the names say.
constexpr quint32 ATTR_VERSION_CODE = 0x0101021b;
constexpr quint32 ATTR_MIN_SDK_VERSION = 0x0101020c;
// A codename minSdkVersion marks a preview build: no released Android installs it.
constexpr int PREVIEW_SDK = 10000;
constexpr int CHUNK_LIMIT = 200000;
constexpr qsizetype NAME_LIMIT = 255;
const QString ANDROID_NAMESPACE = u"http://schemas.android.com/apk/res/android"_s;

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    ManifestReading read();

private:
    bool fits(qsizetype at, qsizetype length) const {
        return at >= 0 && length >= 0 && at <= bytes_.size() && length <= bytes_.size() - at;
    }
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(bytes_.data() + at); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(bytes_.data() + at); }
    std::optional<QString> string(quint32 index) const;
    bool read_pool(qsizetype at, qsizetype size, qsizetype header);
    bool read_element(qsizetype at, qsizetype size, qsizetype header);
    bool fail(const QString& why) {
        if (error_.isEmpty())
            error_ = why;
        return false;
    }

    QByteArrayView bytes_;
    // The string pool, as a window on `bytes_`.
    qsizetype pool_ = -1;
    qsizetype pool_size_ = 0;
    qsizetype pool_offsets_ = 0;
    quint32 pool_count_ = 0;
    qsizetype pool_strings_ = 0;
    bool pool_utf8_ = false;
    qsizetype map_ = -1;
    quint32 map_count_ = 0;
    int depth_ = 0;
    bool in_manifest_ = false;
    bool seen_manifest_ = false;
    bool done_ = false;
    ManifestFacts facts_;
    QString error_;
};

std::optional<QString> Reader::string(quint32 index) const {
    if (pool_ < 0 || index >= pool_count_)
        return std::nullopt;
    const qsizetype end = pool_ + pool_size_;
    const qsizetype at = pool_strings_ + qsizetype(u32(pool_offsets_ + qsizetype(index) * 4));
    if (at < pool_strings_ || at >= end)
        return std::nullopt;
    qsizetype p = at;
    if (pool_utf8_) {
        // Two lengths, each in one byte or two: the UTF-16 length (unused here), then the byte count.
        auto length = [&](qsizetype& q) -> std::optional<qsizetype> {
            if (q + 1 > end)
                return std::nullopt;
            qsizetype n = quint8(bytes_[q++]);
            if (n & 0x80) {
                if (q + 1 > end)
                    return std::nullopt;
                n = ((n & 0x7f) << 8) | quint8(bytes_[q++]);
            }
            return n;
        };
        if (!length(p))
            return std::nullopt;
        const std::optional<qsizetype> count = length(p);
        if (!count || *count > end - p)
            return std::nullopt;
        return QString::fromUtf8(bytes_.sliced(p, *count));
    }
    if (p + 2 > end)
        return std::nullopt;
    qsizetype count = u16(p);
    p += 2;
    if (count & 0x8000) {
        if (p + 2 > end)
            return std::nullopt;
        count = ((count & 0x7fff) << 16) | u16(p);
        p += 2;
    }
    if (count > (end - p) / 2)
        return std::nullopt;
    QString text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        text[i] = QChar(u16(p + i * 2));
    return text;
}

bool Reader::read_pool(qsizetype at, qsizetype size, qsizetype header) {
    if (pool_ >= 0)
        return true; // Android reads the first pool; so do we
    if (header < 28)
        return fail(u"its string pool's header is too short"_s);
    const quint32 count = u32(at + 8);
    const quint32 flags = u32(at + 16);
    const quint32 strings = u32(at + 20);
    if (count > quint32((size - header) / 4))
        return fail(u"its string pool holds more strings than fit in it"_s);
    if (strings > quint32(size))
        return fail(u"its string pool's strings lie outside it"_s);
    pool_ = at;
    pool_size_ = size;
    pool_offsets_ = at + header;
    pool_count_ = count;
    pool_strings_ = at + qsizetype(strings);
    pool_utf8_ = flags & UTF8_FLAG;
    return true;
}

// Java-like names, dot-separated, no segment empty: the package also names a folder on the device
// (/sdcard/Android/obb/PACKAGE), so nothing that could climb or separate a path gets through.
bool valid_name(const QString& name, bool split) {
    if (name.isEmpty() || name.size() > NAME_LIMIT)
        return false;
    for (const QStringView segment : QStringView(name).split(u'.')) {
        if (segment.isEmpty())
            return false;
        const QChar first = segment.front();
        if (!split && !((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')))
            return false;
        for (QChar c : segment) {
            const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'0' && c <= u'9') || c == u'_' || (split && c == u'-');
            if (!ok)
                return false;
        }
    }
    return true;
}

bool Reader::read_element(qsizetype at, qsizetype size, qsizetype header) {
    if (header < 16 || size - header < 20)
        return fail(u"an element is cut short"_s);
    if (pool_ < 0)
        return fail(u"an element comes before the string pool"_s);
    const qsizetype ext = at + header;
    const std::optional<QString> name = string(u32(ext + 4));
    if (!name)
        return fail(u"an element's name is not in the string pool"_s);
    ++depth_;
    const bool manifest = depth_ == 1 && *name == u"manifest"_s;
    const bool uses_sdk = depth_ == 2 && in_manifest_ && *name == u"uses-sdk"_s;
    if (depth_ == 1 && !manifest)
        return fail(u"its first element is <%1>, not <manifest>"_s.arg(name->left(40)));
    if (manifest) {
        if (seen_manifest_)
            return fail(u"it has two <manifest> elements"_s);
        seen_manifest_ = in_manifest_ = true;
    }
    if (!manifest && !uses_sdk)
        return true;
    const qsizetype first = ext + u16(ext + 8);
    const qsizetype stride = u16(ext + 10);
    const qsizetype count = u16(ext + 12);
    if (count > 0 &&
        (stride < 20 || first < ext || !fits(first, stride * count) || first + stride * count > at + size))
        return fail(u"an element's attributes lie outside it"_s);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype a = first + i * stride;
        const quint32 ns = u32(a);
        const quint32 name_index = u32(a + 4);
        const quint32 raw = u32(a + 8);
        const quint8 type = quint8(bytes_[a + 15]);
        const quint32 data = u32(a + 16);
        const quint32 id = map_ >= 0 && name_index < map_count_ ? u32(map_ + qsizetype(name_index) * 4) : 0;
        const std::optional<QString> attr = string(name_index);
        if (!attr)
            return fail(u"an attribute's name is not in the string pool"_s);
        const bool android = id != 0 || (ns != NONE && string(ns) == ANDROID_NAMESPACE);
        auto text = [&]() -> std::optional<QString> {
            if (raw != NONE)
                return string(raw);
            if (type == TYPE_STRING)
                return string(data);
            return std::nullopt;
        };
        auto number = [&](const QString& what, qint64* out) -> bool {
            if (type == TYPE_INT_DEC || type == TYPE_INT_HEX) {
                *out = data;
                return true;
            }
            if (type == TYPE_REFERENCE)
                return fail(u"its %1 refers to a resource rather than giving a number"_s.arg(what));
            return false;
        };
        if (manifest && ns == NONE && (*attr == u"package"_s || *attr == u"split"_s)) {
            const std::optional<QString> value = text();
            const bool is_package = *attr == u"package"_s;
            if (!value || !valid_name(*value, !is_package))
                return fail(u"its %1 name is not a valid name"_s.arg(*attr));
            (is_package ? facts_.package : facts_.split) = *value;
        } else if (manifest &&
                   (id == ATTR_VERSION_CODE || (id == 0 && android && *attr == u"versionCode"_s))) {
            qint64 code = 0;
            if (!number(u"versionCode"_s, &code)) {
                if (!error_.isEmpty())
                    return false;
                bool ok = false;
                code = text().value_or(QString()).toUInt(&ok);
                if (!ok)
                    return fail(u"its versionCode is not a number"_s);
            }
            facts_.version_code = code;
        } else if (uses_sdk &&
                   (id == ATTR_MIN_SDK_VERSION || (id == 0 && android && *attr == u"minSdkVersion"_s))) {
            qint64 sdk = 0;
            if (number(u"minSdkVersion"_s, &sdk)) {
                facts_.min_sdk = int(std::min<qint64>(sdk, PREVIEW_SDK));
                continue;
            }
            if (!error_.isEmpty())
                return false;
            const QString value = text().value_or(QString());
            bool ok = false;
            const int level = value.toInt(&ok);
            if (ok && level > 0) {
                facts_.min_sdk = std::min(level, PREVIEW_SDK);
            } else if (valid_name(value, false)) {
                facts_.min_sdk = PREVIEW_SDK;
                facts_.min_sdk_text = value;
            } else {
                return fail(u"its minSdkVersion is neither a number nor a code name"_s);
            }
        }
    }
    return true;
}

ManifestReading Reader::read() {
    ManifestReading reading;
    auto refuse = [&](const QString& why) {
        reading.error = why;
        return reading;
    };
    if (bytes_.size() > MANIFEST_SIZE_LIMIT)
        return refuse(u"its manifest is larger than any real one (%1 bytes)"_s.arg(bytes_.size()));
    if (bytes_.size() < 8 || u16(0) != XML_FILE)
        return refuse(u"its manifest is not in Android's compiled XML form"_s);
    const qsizetype header = u16(2);
    const qsizetype total = u32(4);
    if (header < 8 || total < header || total > bytes_.size())
        return refuse(u"its manifest is cut short"_s);
    bytes_ = bytes_.first(total);
    qsizetype at = header;
    int chunks = 0;
    while (at < total && !done_) {
        if (++chunks > CHUNK_LIMIT)
            return refuse(u"its manifest holds too many parts"_s);
        if (!fits(at, 8))
            return refuse(u"its manifest is cut short"_s);
        const quint16 type = u16(at);
        const qsizetype chunk_header = u16(at + 2);
        const qsizetype size = u32(at + 4);
        if (chunk_header < 8 || size < chunk_header || !fits(at, size))
            return refuse(u"its manifest is cut short"_s);
        bool ok = true;
        switch (type) {
        case STRING_POOL:
            ok = read_pool(at, size, chunk_header);
            break;
        case RESOURCE_MAP:
            if (map_ < 0) {
                map_ = at + chunk_header;
                map_count_ = quint32((size - chunk_header) / 4);
            }
            break;
        case START_ELEMENT:
            ok = read_element(at, size, chunk_header);
            break;
        case END_ELEMENT:
            if (--depth_ < 0)
                return refuse(u"its manifest closes more elements than it opens"_s);
            // Nothing after the end of <manifest> matters.
            done_ = depth_ == 0 && in_manifest_;
            break;
        default:
            break;
        }
        if (!ok)
            return refuse(error_);
        at += size;
    }
    if (!seen_manifest_)
        return refuse(u"its manifest has no <manifest> element"_s);
    if (facts_.package.isEmpty())
        return refuse(u"its manifest names no package"_s);
    reading.facts = facts_;
    return reading;
}

} // namespace

ManifestReading read_binary_manifest(QByteArrayView bytes) {
    return Reader(bytes).read();
}

} // namespace lumivo
