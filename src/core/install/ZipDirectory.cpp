#include "core/install/ZipDirectory.h"

#include <zip.h>

#include <algorithm>
#include <optional>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

constexpr quint64 END_SIZE = 22;                          // end of central directory
constexpr quint64 LOCATOR_SIZE = 20;                      // zip64 end locator, just before it
constexpr quint64 END64_SIZE = 56;                        // zip64 end of central directory
constexpr quint64 RECORD_SIZE = 46;                       // a central directory record without its names
constexpr quint64 LOCAL_SIZE = 30;                        // a local header without its names
constexpr quint64 TAIL = 65535 + END_SIZE + LOCATOR_SIZE; // where libzip looks for end records
// More than any app's directory holds (about 100 bytes a record for 65,535 records); libzip would read
// a larger one whole.
constexpr quint64 DIRECTORY_LIMIT = 16 * 1024 * 1024;

quint64 le(const char* at, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(at[i]);
    return value;
}

// Reads the source at fixed offsets.
class SourceReader {
public:
    explicit SourceReader(zip_source_t* source) : source_(source) { open_ = zip_source_open(source_) == 0; }
    ~SourceReader() {
        if (open_)
            zip_source_close(source_);
    }
    bool is_open() const { return open_; }
    std::optional<quint64> size() {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(source_, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            return stat.size;
        if (zip_source_seek(source_, 0, SEEK_END) != 0)
            return std::nullopt;
        const zip_int64_t at = zip_source_tell(source_);
        return at < 0 ? std::nullopt : std::optional<quint64>(quint64(at));
    }
    std::optional<QByteArray> read(quint64 offset, quint64 length) {
        if (offset > quint64(INT64_MAX) || zip_source_seek(source_, zip_int64_t(offset), SEEK_SET) != 0)
            return std::nullopt;
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        quint64 got = 0;
        while (got < length) {
            const zip_int64_t n = zip_source_read(source_, bytes.data() + got, length - got);
            if (n <= 0)
                return std::nullopt;
            got += quint64(n);
        }
        return bytes;
    }

private:
    zip_source_t* source_;
    bool open_ = false;
};

// One end record found in the tail, as libzip would read it.
struct EndRecord {
    quint64 at = 0; // where the directory should end: the end record, or the zip64 one
    quint64 entries = 0;
    quint64 size = 0;
    quint64 offset = 0;
};

// The end record at `pos` of the file (`tail` starts at `tail_at`), when libzip would follow it.
std::optional<EndRecord> end_record(SourceReader& reader, const QByteArray& tail, quint64 tail_at,
                                    quint64 pos) {
    const char* end = tail.constData() + (pos - tail_at);
    if (le(end + 4, 4) != 0 || le(end + 8, 2) != le(end + 10, 2))
        return std::nullopt; // another disk: libzip refuses it
    EndRecord record{pos, le(end + 10, 2), le(end + 12, 4), le(end + 16, 4)};
    if (pos >= tail_at + LOCATOR_SIZE &&
        tail.mid(qsizetype(pos - tail_at - LOCATOR_SIZE), 4) == "PK\x06\x07") {
        const quint64 end64_at = le(end - LOCATOR_SIZE + 8, 8);
        if (end64_at > pos - LOCATOR_SIZE || pos - LOCATOR_SIZE - end64_at < END64_SIZE)
            return std::nullopt;
        const std::optional<QByteArray> end64 = reader.read(end64_at, END64_SIZE);
        if (!end64 || !end64->startsWith("PK\x06\x06"))
            return std::nullopt;
        const char* e = end64->constData();
        record = {end64_at, le(e + 32, 8), le(e + 40, 8), le(e + 48, 8)};
        if (le(e + 24, 8) != record.entries || record.entries > record.size / RECORD_SIZE)
            return std::nullopt;
    }
    if (record.offset + record.size < record.offset || record.offset + record.size > record.at)
        return std::nullopt;
    return record;
}

// The 64-bit sizes and offset of a record whose 32-bit fields are full, from its zip64 extra field.
bool widen(QByteArrayView extra, ZipRecord& record, quint64& size) {
    while (extra.size() >= 4) {
        const quint64 id = le(extra.data(), 2);
        const qsizetype length = qsizetype(le(extra.data() + 2, 2));
        if (extra.size() < 4 + length)
            return false;
        if (id == 1) {
            QByteArrayView field = extra.sliced(4, length);
            for (quint64* value : {&size, &record.compressed, &record.offset}) {
                if (*value != 0xFFFFFFFF)
                    continue;
                if (field.size() < 8)
                    return false;
                *value = le(field.data(), 8);
                field = field.sliced(8);
            }
            return true;
        }
        extra = extra.sliced(4 + length);
    }
    return size != 0xFFFFFFFF && record.compressed != 0xFFFFFFFF && record.offset != 0xFFFFFFFF;
}

QString shown(const QByteArray& name) {
    return QString::fromUtf8(name.left(80));
}

} // namespace

ZipDirectory read_zip_directory(zip_source* source, qsizetype entry_limit) {
    ZipDirectory directory;
    auto refuse = [&directory](const QString& why) {
        directory.records.clear();
        directory.refusal = why;
        return directory;
    };
    const QString damaged = u"it is not a ZIP archive, or a damaged one"_s;
    SourceReader reader(source);
    const std::optional<quint64> size = reader.is_open() ? reader.size() : std::nullopt;
    if (!size || *size < END_SIZE)
        return refuse(damaged);
    const quint64 tail_at = *size - std::min(*size, TAIL);
    const std::optional<QByteArray> tail = reader.read(tail_at, *size - tail_at);
    if (!tail)
        return refuse(damaged);
    // libzip reads the directory of every end record in the tail that looks sound and keeps the most
    // consistent one: each is bounded here; the last whose directory ends where it begins is read.
    std::optional<EndRecord> chosen;
    for (qsizetype i = tail->indexOf("PK\x05\x06"); i >= 0 && quint64(i) + END_SIZE <= quint64(tail->size());
         i = tail->indexOf("PK\x05\x06", i + 1)) {
        const std::optional<EndRecord> record = end_record(reader, *tail, tail_at, tail_at + quint64(i));
        if (!record)
            continue;
        // A record whose first entry is none is given up by libzip at once, as is an inner APK's end
        // record seen through a bundle's tail.
        if (record->entries > 0) {
            const std::optional<QByteArray> first = reader.read(record->offset, 4);
            if (!first || *first != "PK\x01\x02")
                continue;
        }
        if (record->entries > quint64(entry_limit))
            return refuse(u"it holds more entries (%1) than any app does"_s.arg(record->entries));
        if (record->offset + record->size == record->at || !chosen)
            chosen = record;
    }
    if (!chosen)
        return refuse(damaged);
    if (chosen->size > DIRECTORY_LIMIT)
        return refuse(u"its directory is larger than any app's"_s);
    const std::optional<QByteArray> bytes = reader.read(chosen->offset, chosen->size);
    if (!bytes)
        return refuse(damaged);
    QByteArrayView rest(*bytes);
    directory.records.reserve(qsizetype(chosen->entries));
    for (quint64 n = 0; n < chosen->entries; ++n) {
        if (quint64(rest.size()) < RECORD_SIZE || !rest.startsWith("PK\x01\x02"))
            return refuse(damaged);
        const char* at = rest.data();
        const qsizetype name_length = qsizetype(le(at + 28, 2));
        const qsizetype extra_length = qsizetype(le(at + 30, 2));
        const qsizetype total =
            qsizetype(RECORD_SIZE) + name_length + extra_length + qsizetype(le(at + 32, 2));
        if (rest.size() < total)
            return refuse(damaged);
        ZipRecord record;
        record.name = rest.sliced(qsizetype(RECORD_SIZE), name_length).toByteArray();
        record.compressed = le(at + 20, 4);
        record.offset = le(at + 42, 4);
        quint64 uncompressed = le(at + 24, 4);
        if (!widen(rest.sliced(qsizetype(RECORD_SIZE) + name_length, extra_length), record, uncompressed))
            return refuse(damaged);
        const std::optional<QByteArray> local = reader.read(record.offset, LOCAL_SIZE);
        if (!local || !local->startsWith("PK\x03\x04"))
            return refuse(
                u"the entry \"%1\" has no header where its record points"_s.arg(shown(record.name)));
        const quint64 data =
            record.offset + LOCAL_SIZE + le(local->constData() + 26, 2) + le(local->constData() + 28, 2);
        record.end = data + record.compressed;
        if (record.end < data || record.end > chosen->offset)
            return refuse(u"the entry \"%1\" runs into the archive's directory"_s.arg(shown(record.name)));
        directory.records.append(std::move(record));
        rest = rest.sliced(total);
    }
    // Sorted by where they start, each range ends before the next begins.
    QList<const ZipRecord*> by_offset;
    by_offset.reserve(directory.records.size());
    for (const ZipRecord& record : std::as_const(directory.records))
        by_offset.append(&record);
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const ZipRecord* a, const ZipRecord* b) { return a->offset < b->offset; });
    for (qsizetype i = 1; i < by_offset.size(); ++i) {
        if (by_offset[i - 1]->end > by_offset[i]->offset)
            return refuse(
                u"its entries \"%1\" and \"%2\" share their data, as only a crafted archive's do"_s.arg(
                    shown(by_offset[i - 1]->name), shown(by_offset[i]->name)));
    }
    return directory;
}

} // namespace lumivo
