// The checksum side file read as a check reads it, then compared with the sums of one content
// package whose elements are the input's own bytes.
#include <string>
#include "core/api/error_logger.h"
#include "core/essence/checksum_validator.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_logger.h"

using fuzzsupport::QuietLogger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzsupport::TempFolder folder;
    const std::string path = folder.write("C0001.sum", fuzzsupport::textOf(data, size));
    QuietLogger logger;
    velk::veridane::ChecksumValidator validator(path, nullptr, nullptr, nullptr);
    validator.setErrorHandler(&logger);
    validator.startStream();
    const truv::KLVKey key{};
    for (int package = 0; package < 2; ++package) {
        validator.startContentPackage();
        validator.pictureElement(key, data, size);
        validator.soundElement(key, data, size / 2);
        validator.dataElement(key, data + size / 2, size - size / 2);
        validator.endContentPackage();
    }
    validator.endStream();
    return 0;
}
