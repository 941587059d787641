#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct zip_source;

namespace lumivo {

// One record of an archive's central directory, as the file holds it.
struct ZipRecord {
    QByteArray name; // raw, as stored
    quint64 compressed = 0;
    quint64 offset = 0; // of its local header
    quint64 end = 0;    // just past its data
};

struct ZipDirectory {
    QList<ZipRecord> records; // in the directory's order, which is libzip's index order
    QString refusal;          // a phrase ("it holds more entries than any app does"); empty when it holds
    bool ok() const { return refusal.isEmpty(); }
};

// Reads an archive's central directory straight from `source` (closed; left closed), before libzip
// builds its own table of it, and refuses what would make that table costly or unsound: more than
// `entry_limit` entries in any end-of-directory record libzip would follow (the zip64 form too), read
// from the end record alone, so a million-entry directory is refused in a few reads; and entries whose
// data ranges (local header to the end of its data) overlap one another or the directory, since records
// that share one body make a small file inflate without end.
//
// libzip (1.7 to 1.9) keeps each entry's local header offset to itself (zip_file_get_offset is not
// public), hence this parse of its own; ZipArchive checks that libzip's table agrees with it.
ZipDirectory read_zip_directory(zip_source* source, qsizetype entry_limit);

} // namespace lumivo
