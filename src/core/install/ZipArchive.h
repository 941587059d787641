#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct zip;
struct zip_file;
struct zip_source;

namespace lumivo {

struct ZipDirectory;

// Bundles keep their APKs stored as a rule; a compressed one this large is refused rather than read.
inline constexpr qint64 INNER_MEMORY_LIMIT = 64 * 1024 * 1024;

// What an archive may hold at most (see ZipArchive).
struct ZipLimits {
    qint64 entry_size = qint64(8) * 1024 * 1024 * 1024; // an OBB file may be a few GiB
    qint64 ratio = 200;                                 // deflate reaches about 1000:1 on a run of zeros only
    qint64 ratio_floor = 1024 * 1024;                   // below this size an entry's ratio does not matter
    // Android's package manager read no more than 65,535 entries until zip64 came; an app bundle holds
    // its APKs, a few hundred at most (BUNDLE_ENTRY_LIMIT).
    qsizetype entries = 65535;
};
inline constexpr qsizetype BUNDLE_ENTRY_LIMIT = 5000;

// An APK or an app bundle opened for reading through libzip: its entries as the central directory lists
// them, checked once when it opens, and each readable as a stream. Nothing is unpacked to disk, and no
// entry is ever held whole unless the caller asks for a bounded read.
//
// What opening refuses, with a plain reason: a file that is no ZIP archive, an entry whose name climbs
// out of the archive ("..") or is absolute, two entries of one name (which one a reader takes differs
// from reader to reader, the way some signature bypasses worked), an encrypted entry, and sizes a real
// archive never has: an entry larger than `ZipLimits::entry_size`, or one that would expand more than
// `ZipLimits::ratio` times its stored size (a ZIP bomb); and, before libzip reads the directory at all
// (read_zip_directory), more entries than `ZipLimits::entries` and entries whose data overlap.
class ZipArchive {
public:
    struct Entry {
        QString name;
        quint64 index = 0;
        qint64 size = 0;       // uncompressed, from the central directory
        qint64 compressed = 0; // as stored
        bool stored = false;   // kept uncompressed
    };

    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens `path`, or says why not in `why` (a phrase: "it is not a ZIP archive").
    static std::unique_ptr<ZipArchive> open(const QString& path, QString* why, const ZipLimits& limits = {});
    // Opens an APK kept inside this archive (which must outlive it): a stored (uncompressed) one in place,
    // a compressed one, which cannot be read at any offset as a ZIP reader needs, through memory when it
    // is no larger than INNER_MEMORY_LIMIT, else refused in `why`.
    // The same for an archive held in memory (the fuzz target's way in).
    static std::unique_ptr<ZipArchive> open_bytes(const QByteArray& bytes, QString* why,
                                                  const ZipLimits& limits = {});
    std::unique_ptr<ZipArchive> open_inner(const Entry& entry, QString* why, const ZipLimits& limits = {});

    const QList<Entry>& entries() const { return entries_; }
    std::optional<Entry> find(const QString& name) const;
    // The whole entry, when it is no larger than `limit` bytes and reads back as long as the directory
    // says; otherwise no value and the reason in `why`.
    std::optional<QByteArray> read(const Entry& entry, qsizetype limit, QString* why) const;
    // The entry as a sequential device, read in the caller's chunks (the archive must outlive it).
    // It fails a read (-1, with errorString()) when the data is damaged or longer than the directory
    // says; at its end, libzip has checked its CRC.
    std::unique_ptr<QIODevice> stream(const Entry& entry) const;

private:
    ZipArchive(zip* archive, ZipArchive* outer);
    // Takes `source` in every case.
    static std::unique_ptr<ZipArchive> open_source(zip_source* source, ZipArchive* outer, QString* why,
                                                   const ZipLimits& limits);
    bool check(const ZipLimits& limits, const ZipDirectory& directory, QString* why);

    zip* archive_;
    ZipArchive* outer_;
    QList<Entry> entries_;
};

} // namespace lumivo
