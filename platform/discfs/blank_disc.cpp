#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/discfs/discfs.h"

namespace discfs {

namespace {

// The table of contents of a disc that holds nothing yet, for its disc id.
std::string blankIndex(const std::string& discId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<indexFile xmlns=\"urn:schemas-lumbraMedia:index:ver.2.00\" qarinId=\"" + discId + "\">\n"
           "  <clipTable path=\"/QARIN/CLPR/\"/>\n"
           "  <editlistTable path=\"/QARIN/EDTR/\"/>\n"
           "</indexFile>\n";
}

// The disc's metadata as the disc was initialised: its id and the time of the format.
std::string blankDiscMeta(const std::string& discId) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S+00:00", &t);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n"
           "  <QarinIdRef value=\"" + discId + "\"/>\n"
           "  <InitializedDate value=\"" + std::string(date) + "\"/>\n"
           "</DiscMeta>\n";
}

// Through the volume's door, like every other document: a link planted at the name is not followed.
bool writeWhole(const std::filesystem::path& path, const std::string& text) {
    return writeWholeFile(path.string(), text.data(), text.size()) == 0;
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
    for (const char* folder : {"CLPR", "EDTR", "CMPTR"}) {
        std::filesystem::create_directories(qarin / folder, ec);
        if (ec) return kErrorAccessDenied;
    }
    const std::string index = blankIndex(discId);
    if (!writeWhole(qarin / "INDEX.XML", index) || !writeWhole(qarin / "INDEX.BUP", index) ||
        !writeWhole(qarin / "DISCMETA.XML", blankDiscMeta(discId)))
        return kErrorAccessDenied;
    return 0;
}

}  // namespace discfs
