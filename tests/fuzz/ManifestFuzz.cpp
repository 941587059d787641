#include "ManifestFuzz.h"

#include "core/install/BinaryManifest.h"

#include <cstdlib>

namespace lumivo::fuzz {

void binary_manifest(const std::uint8_t* data, std::size_t size) {
    const ManifestReading reading =
        read_binary_manifest(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!reading.ok())
        return;
    const QString& package = reading.facts.package;
    // The package names a folder on the device: nothing in it may climb or separate a path.
    if (package.isEmpty() || package.size() > 255 || package.contains(u'/') || package.contains(u"..") ||
        package.startsWith(u'.') || package.endsWith(u'.'))
        std::abort();
    if (reading.facts.min_sdk < 0 || reading.facts.min_sdk > 10000)
        std::abort();
}

} // namespace lumivo::fuzz
