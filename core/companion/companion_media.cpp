/*
 * Reads the media files that accompany a clip, at two depths. The full read runs the truv reader
 * over the whole file and collects master metadata, frames and the edit unit flag in one record.
 * The partial read visits only single partitions and returns just the master metadata, preferring
 * the footer. Proxies go through a check of extension and file type first, then to the partial
 * read or to the movie reader. The full read and the proxy path turn exceptions into findings,
 * while openMxfMediaObject lets them through to its caller.
 */
#include "core/companion/companion_media.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include "core/api/message_ids.h"
#include "core/movie/movie_metadata.h"
#include "core/sidecar/path.h"
#include "truv/HeaderMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"
#include "truv/file_source.h"
#include "core/util/assertion.h"
#include "core/util/text_conversion.h"
#include "core/util/text_affixes.h"

namespace lumbra {
namespace {

// Read-only, no text translation; the second value is a caching hint.
constexpr int openMode = 33;
constexpr int openFlags = 176;

// Takes a UTF-8 path. Callers test the result both for null and for good() before they read.
std::shared_ptr<std::istream> openStream(const std::string& path) {
    return truv::openFileStream(util::utf8_to_wstring(path), openMode, openFlags);
}

using util::endsWithIgnoringCase;

// Keeps the first fatal finding of the kit, which ends its read: the companion was not read
// to its end, and saying nothing would pass a cut file as whole.
class FatalFinding : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    // Warnings and errors of the kit are dropped on purpose of the read going on: only a fatal
    // finding is passed to the caller.
    void warning(const util::uuid&, const std::string&) override {}
    void error(const util::uuid&, const std::string&) override {}
    void fatalError(const util::uuid&, const std::string& text) override {
        if (!first) first = text;
    }
    std::optional<std::string> first;
};

}  // namespace

// Runs once for each header metadata met. A root that is not a Preface, or one whose conversion
// throws, leaves the earlier master metadata in place, and the exception does not end the read.
// Without an error handler, as in openMxfMediaObject, a failed conversion shows only in the
// result.
void SimpleMetadataHandler::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    const auto preface = std::dynamic_pointer_cast<const truv::Preface>(root);
    if (!preface) return;
    try {
        m_master = truv::createTRUVMasterMetadata(preface);
    } catch (const std::exception& error) {
        if (m_errors)
            m_errors->error(util::uuid{}, std::string("metadata conversion failed - ") + error.what());
    }
}

void StructureGrabber::randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) {
    // Takes the last entry of the random index pack as the footer. An empty pack leaves the offset
    // at 0, which openMxfMediaObject takes as "no footer known".
    if (!entries.empty()) m_lastPartitionOffset = entries.back().byteOffset;
}

std::shared_ptr<ClipMediaMetadata> readMxfCompanion(const std::string& path,
                                                    truv::ErrorHandler* handler) {
    auto result = std::make_shared<ClipMediaMetadata>();
    auto data = std::make_shared<NonRealtimeMetaMXFData>();
    // Frames read before a failure still count.
    struct Publish {
        ClipMediaMetadata& result;
        NonRealtimeMetaMXFData& data;
        // Runs on each way out of the try block: normal end, early return or exception. The frames
        // are moved, so data must not be used for them afterwards.
        ~Publish() {
            result.masterMetadata = data.masterMetadata;
            result.frames = std::move(data.frames);
            result.constantEditUnitSize = data.constantBytesPerEditUnit;
        }
    };
    try {
        // Declared before the stream and the reader, so it is destroyed after them, when nothing
        // can add to data any more.
        Publish publish{*result, *data};
        std::shared_ptr<std::istream> stream = openStream(path);
        if (!stream || !stream->good()) {
            if (handler)
                handler->error(E_XMLVALIDATOR_NRT_MISSING, "cannot read MXF file for '" + path + "'");
            return result;
        }
        auto dataHandler =
            std::make_shared<NonRealtimeMetaMXFDataHandler>(data, nullptr, nullptr, nullptr, nullptr);
        auto reader = truv::createTRUVReader(stream, truv::TRUVValidationMode::Standard);
        // The header metadata becomes a model, and so master metadata, only through a factory.
        reader->setMetadataFactory(truv::createTRUVDefaultMetadataFactory());
        // One object serves as handler for metadata, system items, structure and index, so what
        // they deliver meets in the same data.
        reader->setMetadataHandler(dataHandler);
        reader->setSDTICPSystemHandler(dataHandler);
        reader->setGCStructureHandler(dataHandler);
        reader->setIndexHandler(dataHandler);
        auto fatal = std::make_shared<FatalFinding>();
        reader->setErrorHandler(fatal);
        reader->read();
        // A fatal finding need not throw, so it has to be looked up after read() returns. If
        // read() throws, this step is skipped and the catch block reports instead, which keeps it
        // to one finding per read.
        if (fatal->first && handler)
            handler->error(E_XMLVALIDATOR_NRT_MISSING, "cannot read MXF file '" + path + "' - " + *fatal->first);
    } catch (const std::exception& error) {
        if (handler)
            handler->error(E_XMLVALIDATOR_NRT_MISSING,
                           "cannot read MXF file '" + path + "' - " + error.what());
    }
    return result;
}

std::shared_ptr<truv::TRUVMasterMetadata> openMxfMediaObject(const std::string& path) {
    auto metadata = std::make_shared<SimpleMetadataHandler>();
    auto structure = std::make_shared<StructureGrabber>();
    std::shared_ptr<std::istream> stream = openStream(path);
    util::assert_true(stream && stream->good(), "opened mxf file");
    auto reader = truv::createTRUVPartialReader(stream);
    reader->setStructureHandler(structure);
    reader->setMetadataHandler(metadata);
    reader->readHeaderPartition();
    if (reader->readRandomIndexPack() && structure->lastPartitionOffset() != 0) {
        // Offsets in the random index pack count from the start of the header partition, so the
        // run-in is added to get a file position: with a run-in of 64, offset 1000 lies at byte
        // 1064.
        reader->readPartitionAt(static_cast<std::int64_t>(structure->lastPartitionOffset()) +
                                structure->runIn());
    }
    // Still empty when there is no index pack, or when the footer has no usable header metadata.
    // The header partition begins right after the run-in.
    if (!metadata->masterMetadata()) reader->readPartitionAt(structure->runIn());
    return metadata->masterMetadata();
}

std::shared_ptr<truv::TRUVMasterMetadata> openProxy(const std::string& path,
                                                    truv::ErrorHandler* handler) {
    const bool mxf = endsWithIgnoringCase(path, ".mxf");
    if (!mxf && !endsWithIgnoringCase(path, ".mp4")) {
        if (handler) handler->warning(E_XMLVALIDATOR_UNSUPPORTED, "Unsupported proxy file type");
        return nullptr;
    }
    // Named by a side file or a caller: a missing file is said so, and a FIFO or device, which
    // could block the read for ever, is never opened.
    const std::string file = util::path::resolve(path);
    struct stat info {};
    const char* why = nullptr;
    // stat follows links, so a link is judged by its target. A path that cannot be resolved comes
    // back empty and counts as not found.
    if (file.empty() || ::stat(file.c_str(), &info) != 0)
        why = "file not found";
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    if (why) {
        if (handler) handler->error(E_XMLVALIDATOR_FILE_READ, "cannot read proxy file '" + path + "' - " + why);
        return nullptr;
    }
    try {
        // Reads the resolved path, while the findings name the path as it was given. An MXF file
        // from which no master metadata can be built gives an empty result without a finding.
        return mxf ? openMxfMediaObject(file) : readMovieProxy(file);
    } catch (const std::exception& error) {
        if (handler)
            handler->error(E_XMLVALIDATOR_FILE_READ, "cannot read proxy file '" + path + "' - " + error.what());
        return nullptr;
    }
}

}  // namespace lumbra
