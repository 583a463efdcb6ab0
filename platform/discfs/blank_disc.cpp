#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/discfs/discfs.h"

namespace discfs {

namespace {

// The table of contents of a disc that holds nothing yet, for its disc id.
std::string blankIndex(const std::string& discId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<indexFile xmlns=\"urn:schemas-lumbraMedia:index:ver.2.00\" qarinId=\"" + discId + "\">\n"
           "<clipTable path=\"/QARIN/CLPR/\"/>\n"
           "<editlistTable path=\"/QARIN/EDTR/\"/>\n"
           "</indexFile>\n";
}

bool writeWhole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

std::uint32_t formatBlankDisc(const std::string& root, State state) {
    if (const std::uint32_t error = format(root, std::move(state))) return error;
    State written;
    if (const std::uint32_t error = readState(root, written)) return error;
    // The disc id follows the format's generation: another format, another disc.
    char discId[33];
    std::snprintf(discId, sizeof discId, "%016llX%016llX", static_cast<unsigned long long>(written.generation),
                  static_cast<unsigned long long>(~written.generation));
    const std::filesystem::path qarin = std::filesystem::path(root) / "QARIN";
    std::error_code ec;
    for (const char* folder : {"CLPR", "EDTR"}) {
        std::filesystem::create_directories(qarin / folder, ec);
        if (ec) return kErrorAccessDenied;
    }
    const std::string index = blankIndex(discId);
    if (!writeWhole(qarin / "INDEX.XML", index) || !writeWhole(qarin / "INDEX.BUP", index)) return kErrorAccessDenied;
    return 0;
}

}  // namespace discfs
