// libFuzzer's entry; how to build and run it: tests/fuzz/CMakeLists.txt.
#include "ZipFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumivo::fuzz::zip_archive(data, size);
    return 0;
}
