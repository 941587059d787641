#include "ZipFuzz.h"

#include "core/install/ZipArchive.h"

#include <cstdlib>

namespace lumivo::fuzz {

namespace {

constexpr qsizetype READ_LIMIT = 1024 * 1024;

void read_entries(ZipArchive& archive, const ZipLimits& limits, int depth) {
    if (archive.entries().size() > limits.entries)
        std::abort();
    for (const ZipArchive::Entry& entry : archive.entries()) {
        if (entry.size > limits.entry_size || entry.name.contains(u"/../") || entry.name.startsWith(u'/'))
            std::abort();
        QString why;
        if (const std::optional<QByteArray> bytes = archive.read(entry, READ_LIMIT, &why)) {
            if (bytes->size() != entry.size)
                std::abort();
        }
        if (depth == 0 && entry.stored && entry.name.endsWith(u".apk"))
            if (const std::unique_ptr<ZipArchive> inner = archive.open_inner(entry, &why, limits))
                read_entries(*inner, limits, depth + 1);
    }
}

} // namespace

void zip_archive(const std::uint8_t* data, std::size_t size) {
    ZipLimits limits;
    limits.entries = 64;
    limits.entry_size = READ_LIMIT;
    QString why;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open_bytes(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &why, limits);
    if (!archive) {
        if (why.isEmpty())
            std::abort();
        return;
    }
    read_entries(*archive, limits, 0);
}

} // namespace lumivo::fuzz
