// The checker's validator chain over the input as a stream, as the full read of a check drives it,
// without the file, the read-ahead thread and the re-wrap around it: the fast part of the check.
#include <exception>
#include <memory>
#include <string>
#include "core/api/error_logger.h"
#include "core/mxf/mxf_file_validator.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_logger.h"

using fuzzsupport::QuietLogger;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Side files are looked for beside the path: an empty folder has none.
    static const fuzzsupport::TempFolder folder;
    static const std::string path = folder.root() + "/C0001.MXF";
    velk::veridane::MXFFileValidator validator("");
    try {
        validator.validate(path, fuzzsupport::streamOf(data, size), 0, std::make_shared<QuietLogger>());
    } catch (const std::exception&) {
        // A fatal finding ends the read.
    }
    return 0;
}
