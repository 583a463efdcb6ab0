/*
 * Gathers what was recorded around one NRT file: it derives the clip's base name, looks for media
 * or an edit list beside it, reads the media profile and opens a proxy. Both constructors keep the
 * same order: file names first, then the NRT record, then the companions, because later stages
 * test fields set by earlier ones. An empty string or null pointer stands for something absent and
 * makes the later stages skip their work. Read failures caught here become findings on the
 * handler, if there is one, and the check goes on with what it has.
 */
#include "core/companion/clip_companion_check.h"

#include <cctype>
#include <exception>
#include <sys/stat.h>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/companion/media_object.h"
#include "core/movie/movie_metadata.h"
#include "core/sidecar/nrt_parser.h"
#include "core/sidecar/path.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/util/text_affixes.h"

namespace lumbra {

namespace {

std::string lowerCased(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can have. Bytes are mapped one to one, so lengths and offsets stay the same.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using util::endsWithIgnoringCase;

std::string lastComponent(const std::string& path) {
    if (path.empty()) return path;
    // Starting at size() - 2 skips a trailing separator, which stays in the result: "a/b/" gives
    // "b/". For a one-character path the subtraction wraps to npos and the whole string is
    // searched, so "a" gives "a" and "/" gives an empty name.
    const std::size_t separator = path.find_last_of("/\\", path.size() - 2);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Companion files are opened only when they are regular files: a FIFO or a device would block
// or never end.
std::string regularFile(const std::string& path) {
    const std::string spelled = util::path::resolve(path);
    // stat() follows symbolic links, so a link to a regular file passes. Callers must use the
    // returned resolved path and treat an empty result as a refusal.
    struct stat info {};
    if (spelled.empty() || ::stat(spelled.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return spelled;
}

void forwardCollectedMessages(const std::vector<CollectedMessage>& messages, truv::ErrorHandler* handler) {
    if (!handler) return;
    for (const CollectedMessage& message : messages) {
        if (message.level == "warning")
            handler->warning(message.id, message.text);
        else if (message.level == "error")
            handler->error(message.id, message.text);
        else if (message.level == "fatalError")
            handler->fatalError(message.id, message.text);
        else
            handler->warning(message.id, message.level + ": " + message.text);
    }
}

// Names are joined to folders, which only an absolute folder allows: a relative path given to the
// check is made absolute once, where the check starts.
std::string absolutePath(const std::string& path) {
    // An empty path stays empty, since listClipFiles() reads it as "no clip given"; joined to the
    // current folder it would look like a real path.
    if (path.empty() || !util::path::is_relative(path)) return path;
    return util::path::combine(util::path::current(), path);
}

}  // namespace

bool matchesSidecarSuffix(const std::string& fileName, char letter) {
    // Any name ending in the letter, two digits and ".XML".
    const std::size_t n = fileName.size();
    // Seven characters are the letter, two digits and ".XML"; a shorter name would make the index
    // n - 7 wrap. In "C0001M01.XML" n is 12, so the letter is looked for at index 5.
    if (n < 7) return false;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return std::toupper(static_cast<unsigned char>(fileName[n - 7])) == std::toupper(static_cast<unsigned char>(letter)) &&
           digit(fileName[n - 6]) && digit(fileName[n - 5]) && endsWithIgnoringCase(fileName, ".XML");
}

std::string findMediaProfilePath(const std::string& nrtPath) {
    std::string d = parentFolderOf(nrtPath);
    // Without this, lastComponent(d) below would return "C0001/", which can never match the start
    // of a file name such as C0001M01.XML.
    if (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    std::string g = parentFolderOf(d);
    if (g.empty()) g = d;
    const std::string candidate = util::path::combine(g, "MEDIAPRO.XML");
    if (util::path::exists(candidate)) return candidate;
    const std::string clipFolderName = lastComponent(d);
    // A clip may have a folder of its own. For /card/Clip/C0001/C0001M01.XML the first candidate
    // lies in /card/Clip; as the file name starts with the folder name C0001, /card is tried too.
    // The comparison is case-sensitive.
    if (lastComponent(nrtPath).compare(0, clipFolderName.size(), clipFolderName) == 0) {
        const std::string above = util::path::combine(parentFolderOf(g), "MEDIAPRO.XML");
        if (util::path::exists(above)) return above;
    }
    // The path is returned although nothing exists there, so that the attempt to read it yields a
    // finding that names it.
    return candidate;
}

ClipCompanionCheck::ClipCompanionCheck(const std::string& path, const xmlDoc* nrtDocument,
                                       const std::string& clipPath, std::shared_ptr<ClipMediaMetadata> clipRecord,
                                       truv::ErrorHandler* handler) {
    listClipFiles(path, clipPath);
    // Set before readCompanions(), which reads the clip's media only while this pointer is null.
    companion = std::move(clipRecord);
    nrt = NonRealTimeMetaParser().parse(nrtDocument);
    readCompanions(handler, findMediaProfilePath(nrtPath));
    chooseProxy(handler);
}

ClipCompanionCheck::ClipCompanionCheck(const std::string& path, const std::string& profilePath,
                                       const std::string& proxyPath, truv::ErrorHandler* handler) {
    listClipFiles(path, {});
    nrt = readNonRealTimeMeta(nrtPath, handler);
    readCompanions(handler, profilePath);
    if (!proxyPath.empty()) {
        // The parameter hides the member of the same name, hence this->. A proxy given by the
        // caller is opened directly, without a search through the media profile.
        this->proxyPath = absolutePath(proxyPath);
        proxy = openProxy(this->proxyPath, handler);
    } else if (nrt.SubStream && !clipBaseName.empty() && handler) {
        handler->warning(E_XMLVALIDATOR_NRT_MISSING, "No appropriate proxy found");
    }
}

void ClipCompanionCheck::listClipFiles(const std::string& givenPath, const std::string& givenClipPath) {
    const std::string path = absolutePath(givenPath);
    const std::string clipPath = absolutePath(givenClipPath);
    nrtPath = path;
    nrtFolder = parentFolderOf(nrtPath);
    nrtFileName = lastComponent(nrtPath);
    parentFolder = parentFolderOf(nrtFolder);
    clipFile = clipPath;
    clipFileGiven = !clipPath.empty();
    // A clip inside the NRT folder is reduced to its path relative to it, the form that
    // companionPath() joins to the folder again. A clip elsewhere keeps its full path.
    if (clipFile.compare(0, nrtFolder.size(), nrtFolder) == 0) clipFile.erase(0, nrtFolder.size());
    // Cuts the seven suffix characters, so C0001M01.XML gives C0001. Any other name leaves the
    // base empty, and no companion name can then be derived from it.
    if (matchesSidecarSuffix(nrtFileName, 'M')) clipBaseName = nrtFileName.substr(0, nrtFileName.size() - 7);
    if (!clipPath.empty() || clipBaseName.empty()) return;
    static const char* const remainders[] = {".mxf", ".mp4", "s03.mp4", ".mov"};
    // The folder's listing order decides between several candidates, not the order of the
    // remainders. What follows the base name must equal a remainder in full: C0001S03.MP4 matches,
    // C0001_copy.mp4 does not.
    for (const std::string& entry : util::path::file_list(nrtFolder)) {
        // The length test comes first because substr() below throws when its start lies beyond the
        // end of the entry.
        if (entry.size() < clipBaseName.size() ||
            lowerCased(entry.substr(0, clipBaseName.size())) != lowerCased(clipBaseName))
            continue;
        const std::string rest = lowerCased(entry.substr(clipBaseName.size()));
        for (const char* remainder : remainders) {
            if (rest == remainder) {
                clipFile = entry;
                return;
            }
        }
    }
}

// A movie that cannot be read is a finding; the check goes on without its record.
void ClipCompanionCheck::readMovie(const std::string& path, truv::ErrorHandler* handler) {
    const std::string file = regularFile(path);
    if (file.empty()) {
        if (handler) handler->error(E_XMLVALIDATOR_FILE_READ, "cannot read clip file - not a regular file");
        return;
    }
    try {
        // If the reader throws, the assignment does not happen and companion stays null, while
        // companionKind already tells which file was found.
        companion = readMovieCompanion(file);
    } catch (const std::exception& error) {
        if (handler) handler->error(E_XMLVALIDATOR_FILE_READ, std::string("cannot read clip file - ") + error.what());
    }
}

std::string ClipCompanionCheck::companionName(const std::string& suffix) const {
    return clipBaseName.empty() ? std::string() : clipBaseName + suffix;
}

std::string ClipCompanionCheck::companionPath(const std::string& name) const {
    return name.empty() ? std::string() : joinRelativePath(nrtFolder, name);
}

std::string ClipCompanionCheck::clipOrCompanionName(const char* lower, const char* upper) const {
    // Prefers the clip file as it is really spelled. With clipFile "C0001.mxf" the MXF name is
    // exactly that, while the MP4 name is built as "C0001.MP4".
    return !clipFile.empty() && endsWithIgnoringCase(clipFile, lower) ? clipFile : companionName(upper);
}

void ClipCompanionCheck::readCompanions(truv::ErrorHandler* handler, const std::string& profilePath) {
    mediaProfilePath = profilePath;
    if (clipBaseName.empty() && handler) handler->warning(E_XMLVALIDATOR_NRT_MISSING, "Non standard NRT filename");
    const auto existing = [](const std::string& candidate) {
        return !candidate.empty() && util::path::exists(candidate);
    };
    const std::string mxf = companionPath(clipOrCompanionName(".mxf", ".MXF"));
    const std::string mp4 = companionPath(clipOrCompanionName(".mp4", ".MP4"));
    const std::string mov = companionPath(clipOrCompanionName(".mov", ".MOV"));
    std::string smi = companionPath(companionName(".SMI"));
    if (!existing(smi)) smi = companionPath(companionName("E01.SMI"));
    // The first kind that exists wins, in the order MXF, MP4, MOV, SMI; an edit list is considered
    // only when none of the three media files is there. The kind is set even if reading then
    // fails.
    if (existing(mxf)) {
        companionKind = kCompanionMXF;
        if (!companion) {
            const std::string file = regularFile(mxf);
            if (!file.empty())
                companion = readMxfCompanion(file, handler);
            else if (handler)
                handler->error(E_XMLVALIDATOR_FILE_READ, "cannot read clip file - not a regular file");
        }
    } else if (existing(mp4)) {
        companionKind = kCompanionMP4;
        if (!companion) readMovie(mp4, handler);
    } else if (existing(mov)) {
        companionKind = kCompanionMOV;
        if (!companion) readMovie(mov, handler);
    } else if (existing(smi)) {
        companionKind = kCompanionSMI;
        try {
            const std::string file = regularFile(smi);
            // Thrown into the handler just below, so that an irregular file and a failed read give
            // the same finding.
            if (file.empty()) throw FileReaderException(sidecarFileName(smi) + " is not a regular file");
            edl = std::make_shared<Edl>(readEdl(file, handler));
        } catch (const FileReaderException& error) {
            if (handler) handler->error(E_XMLVALIDATOR_NRT_MISSING, std::string("cannot read SMI file - ") + error.what());
        }
    }

    // The profile serves two purposes: resolving the edit list's media, and finding a proxy for an
    // NRT with a sub stream. The second needs the base name, just as chooseProxy() does.
    const bool wantsProfile = companionKind == kCompanionSMI || (nrt.SubStream && !clipBaseName.empty());
    if (wantsProfile && !profilePath.empty()) {
        try {
            // The reader refuses a missing, oversized or irregular file with a reason of its own.
            mediaProfile = std::make_shared<MediaProfile>(readMediaProfile(profilePath, nullptr));
        } catch (const std::exception& error) {
            // Without it no proxy is chosen and no sub stream compared: the user is told why.
            if (handler)
                handler->warning(E_XMLVALIDATOR_NRT_MISSING,
                                 velk::veridane::detailed("Could not read MediaPro '%1%' - %2%", profilePath,
                                                          error.what()));
        }
    }

    if (mediaProfile && companionKind == kCompanionSMI && edl) {
        // The calculator collects its messages in this list, and they reach the handler together
        // once it has finished.
        std::vector<CollectedMessage> messages;
        edlCalculator.calculate(edl->kind, nrtFolder, profilePath, edl->smil.value.body.value.par, mediaProfile.get(),
                                messages);
        forwardCollectedMessages(messages, handler);
    }
}

void ClipCompanionCheck::chooseProxy(truv::ErrorHandler* handler) {
    if (!nrt.SubStream || clipBaseName.empty() || !mediaProfile) return;
    const std::string names[] = {clipOrCompanionName(".mxf", ".MXF"), clipOrCompanionName(".mp4", ".MP4"),
                                 clipOrCompanionName(".mov", ".MOV")};
    const std::string root = parentFolderOf(mediaProfilePath);
    for (const auto& entry : mediaProfile->Contents) {
        const MediaProfile::Material& material = entry.value;
        const std::string uri = lowerCased(material.uri);
        bool matches = false;
        for (const std::string& name : names)
            matches = matches || (!name.empty() && uri.find(lowerCased(name)) != std::string::npos);
        if (!matches) continue;
        // A matching material without a proxy is warned about and the search goes on, whereas the
        // first one with a proxy ends it, even when that proxy is refused. If no material matches,
        // nothing is reported.
        if (material.Proxy.empty()) {
            if (handler) handler->warning(E_XMLVALIDATOR_NRT_MISSING, "No appropriate proxy found");
            continue;
        }
        if (material.Proxy.size() > 1 && handler)
            handler->warning(E_XMLVALIDATOR_UNSUPPORTED, "Multiple proxies found using the first");
        const std::string& proxyUri = material.Proxy.front().value.uri;
        // The URI is resolved against the folder above the NRT folder, but the limit is the folder
        // of the media profile. The two differ when the profile was found one level higher:
        // /card/Clip against /card.
        const std::string path = joinRelativePath(parentFolder, proxyUri);
        // The media profile names the proxy: it must not lead out of the medium.
        std::string why;
        std::string file = confinedRegularFile(path, root, &why);
        if (file.empty() && why == "not found") file = path;  // the proxy reader reports it missing
        if (file.empty()) {
            if (handler)
                handler->error(E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY,
                               "Proxy file '" + proxyUri + "' refused - " + why);
        } else {
            proxyPath = file;
            proxy = openProxy(file, handler);
        }
        return;
    }
}

}  // namespace lumbra
