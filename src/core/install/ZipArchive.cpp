#include "core/install/ZipArchive.h"

#include "core/install/ZipDirectory.h"

#include <QFile>
#include <QSet>

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

QString zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Names are compared as Android's package manager reads them: '/' separates, but a '\' is taken as a
// separator too, since an archive made on Windows may use it and some extractors honour it.
bool climbs_out(const QString& name) {
    if (name.startsWith(u'/') || name.startsWith(u'\\') || (name.size() >= 2 && name.at(1) == u':'))
        return true;
    for (const QStringView part : QStringView(name).split(u'/'))
        for (const QStringView piece : part.split(u'\\'))
            if (piece == u"..")
                return true;
    return false;
}

// Reads one entry in the caller's chunks. libzip checks the CRC once the last byte has been read.
class EntryDevice : public QIODevice {
public:
    EntryDevice(zip_file_t* file, qint64 size, const QString& error) : file_(file), size_(size) {
        open(QIODevice::ReadOnly);
        if (!file_)
            setErrorString(error);
    }
    ~EntryDevice() override {
        if (file_)
            zip_fclose(file_);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return size_ - read_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return read_ >= size_ && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (!file_)
            return -1;
        // One byte more than is left, at the end: getting it means the entry is longer than declared.
        const qint64 wanted = std::min(max, size_ - read_ + 1);
        if (wanted <= 0)
            return 0;
        const zip_int64_t got = zip_fread(file_, data, zip_uint64_t(wanted));
        if (got < 0) {
            setErrorString(QString::fromUtf8(zip_error_strerror(zip_file_get_error(file_))));
            return -1;
        }
        if (read_ + got > size_) {
            setErrorString(u"the entry is longer than the archive's directory says"_s);
            return -1;
        }
        read_ += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* file_;
    qint64 size_;
    qint64 read_ = 0;
};

} // namespace

ZipArchive::ZipArchive(zip* archive, ZipArchive* outer) : archive_(archive), outer_(outer) {}

ZipArchive::~ZipArchive() {
    zip_discard(archive_);
}

std::unique_ptr<ZipArchive> ZipArchive::open(const QString& path, QString* why, const ZipLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
#ifdef Q_OS_WIN
    zip_source_t* source =
        zip_source_win32w_create(reinterpret_cast<const wchar_t*>(path.utf16()), 0, -1, &error);
#else
    zip_source_t* source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
#endif
    if (!source) {
        *why = u"it cannot be read as a ZIP archive (%1)"_s.arg(zip_error_text(zip_error_code_zip(&error)));
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);
    return open_source(source, nullptr, why, limits);
}

std::unique_ptr<ZipArchive> ZipArchive::open_bytes(const QByteArray& bytes, QString* why,
                                                   const ZipLimits& limits) {
    // libzip does not take over a buffer of no bytes (it would be leaked), and nothing is in it anyway.
    if (bytes.isEmpty()) {
        *why = u"it is not a ZIP archive, or a damaged one"_s;
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    void* copy = malloc(size_t(bytes.size()));
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    zip_source_t* source = zip_source_buffer_create(copy, zip_uint64_t(bytes.size()), 1, &error);
    zip_error_fini(&error);
    if (!source) {
        free(copy);
        *why = u"it cannot be read in memory"_s;
        return nullptr;
    }
    return open_source(source, nullptr, why, limits);
}

std::unique_ptr<ZipArchive> ZipArchive::open_source(zip_source* source, ZipArchive* outer, QString* why,
                                                    const ZipLimits& limits) {
    // The directory is read and bounded first: libzip's own reading builds a table of every entry.
    ZipDirectory directory = read_zip_directory(source, limits.entries);
    if (!directory.ok()) {
        zip_source_free(source);
        *why = directory.refusal;
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        *why = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS
                   ? u"it is not a ZIP archive, or a damaged one"_s
                   : u"it cannot be read as a ZIP archive (%1)"_s.arg(zip_error_text(code));
        return nullptr;
    }
    zip_error_fini(&error);
    std::unique_ptr<ZipArchive> opened(new ZipArchive(archive, outer));
    if (!opened->check(limits, directory, why))
        return nullptr;
    return opened;
}

std::unique_ptr<ZipArchive> ZipArchive::open_inner(const Entry& entry, QString* why,
                                                   const ZipLimits& limits) {
    zip_source_t* source = nullptr;
    if (entry.stored) {
        source = zip_source_zip(archive_, archive_, entry.index, 0, 0, -1);
    } else {
        // A ZIP reader needs to read at any offset, and compressed data only reads from its start:
        // a compressed APK is read into memory, up to a bound.
        if (entry.size > INNER_MEMORY_LIMIT) {
            *why = u"%1 is compressed inside the bundle and too large (%2 bytes) to be read in memory"_s
                       .arg(entry.name)
                       .arg(entry.size);
            return nullptr;
        }
        const std::optional<QByteArray> bytes = read(entry, INNER_MEMORY_LIMIT, why);
        if (!bytes)
            return nullptr;
        void* copy = malloc(size_t(std::max<qsizetype>(bytes->size(), 1)));
        memcpy(copy, bytes->constData(), size_t(bytes->size()));
        zip_error_t error;
        zip_error_init(&error);
        source = zip_source_buffer_create(copy, zip_uint64_t(bytes->size()), 1, &error);
        zip_error_fini(&error);
        if (!source)
            free(copy);
    }
    if (!source) {
        *why = u"%1 inside the bundle cannot be read"_s.arg(entry.name);
        return nullptr;
    }
    std::unique_ptr<ZipArchive> opened = open_source(source, this, why, limits);
    if (!opened && why->startsWith(u"it is not a ZIP archive"_s))
        *why = u"%1 inside the bundle is not a ZIP archive, or a damaged one"_s.arg(entry.name);
    else if (!opened)
        *why = u"%1 inside the bundle cannot be opened: %2"_s.arg(entry.name, *why);
    return opened;
}

bool ZipArchive::check(const ZipLimits& limits, const ZipDirectory& directory, QString* why) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0 || count > limits.entries) {
        *why = u"it holds more entries than any app does"_s;
        return false;
    }
    // libzip may have followed another end record than the one read first: then the two tables differ.
    if (count != directory.records.size()) {
        *why = u"its directory reads two ways"_s;
        return false;
    }
    QSet<QString> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            *why = u"an entry of its directory cannot be read"_s;
            return false;
        }
        Entry entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.index = zip_uint64_t(i);
        entry.size = qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(INT64_MAX)));
        entry.compressed = qint64(std::min<zip_uint64_t>(stat.comp_size, zip_uint64_t(INT64_MAX)));
        entry.stored = stat.comp_method == ZIP_CM_STORE;
        const ZipRecord& record = directory.records.at(qsizetype(i));
        const char* raw = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw || record.name != QByteArrayView(raw) || record.compressed != stat.comp_size) {
            *why = u"its directory reads two ways"_s;
            return false;
        }
        const QString shown = entry.name.left(80);
        if (entry.name.isEmpty() || climbs_out(entry.name)) {
            *why = u"its entry \"%1\" points outside the archive"_s.arg(shown);
            return false;
        }
        if (names.contains(entry.name)) {
            *why = u"it holds two entries named \"%1\""_s.arg(shown);
            return false;
        }
        names.insert(entry.name);
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            *why = u"its entry \"%1\" is encrypted"_s.arg(shown);
            return false;
        }
        if (entry.size > limits.entry_size) {
            *why = u"its entry \"%1\" claims %2 bytes, more than any app holds"_s.arg(shown).arg(entry.size);
            return false;
        }
        if (entry.size > limits.ratio_floor &&
            (entry.compressed == 0 || entry.size / std::max<qint64>(entry.compressed, 1) > limits.ratio)) {
            *why = u"its entry \"%1\" would expand from %2 to %3 bytes, as only a ZIP bomb does"_s.arg(shown)
                       .arg(entry.compressed)
                       .arg(entry.size);
            return false;
        }
        if (entry.stored && entry.compressed != entry.size) {
            *why = u"its entry \"%1\" is stored with two different sizes"_s.arg(shown);
            return false;
        }
        entries_.append(entry);
    }
    return true;
}

std::optional<ZipArchive::Entry> ZipArchive::find(const QString& name) const {
    for (const Entry& entry : entries_)
        if (entry.name == name)
            return entry;
    return std::nullopt;
}

std::optional<QByteArray> ZipArchive::read(const Entry& entry, qsizetype limit, QString* why) const {
    if (entry.size > limit) {
        *why = u"%1 is larger than any real one (%2 bytes)"_s.arg(entry.name).arg(entry.size);
        return std::nullopt;
    }
    const std::unique_ptr<QIODevice> device = stream(entry);
    QByteArray bytes(entry.size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < entry.size) {
        const qint64 n = device->read(bytes.data() + got, entry.size - got);
        if (n <= 0) {
            *why = u"%1 cannot be read: %2"_s.arg(entry.name,
                                                  n < 0 ? device->errorString() : u"it ends early"_s);
            return std::nullopt;
        }
        got += n;
    }
    // The last read checks that nothing follows and lets libzip check the CRC.
    char extra = 0;
    if (device->read(&extra, 1) != 0) {
        *why = u"%1 cannot be read: %2"_s.arg(entry.name, device->errorString());
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<QIODevice> ZipArchive::stream(const Entry& entry) const {
    zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
    return std::make_unique<EntryDevice>(file, entry.size,
                                         file ? QString() : QString::fromUtf8(zip_strerror(archive_)));
}

} // namespace lumivo
