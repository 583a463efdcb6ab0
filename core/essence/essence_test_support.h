/*
 * Test helpers that work at both ends of a validation run. The lookup functions return references
 * into a FileDescription, so a test can alter packages, elements or metadata sets in place before
 * the file is built. The validate functions then run MXFFileValidator on the bytes or on a path,
 * and hand back a RecordingLogger to inspect. A lookup that finds nothing throws std::logic_error,
 * so a test cannot go on with a change that was never made.
 */
#pragma once
#include "testing/samples/external_samples.h"
// Runs a synthesised or real file through the whole validator chain and keeps what the logger got.

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "core/api/error_logger.h"
#include "core/mxf/mxf_file_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {
namespace testing {

struct Finding {
    int level;
    util::uuid id;
    std::string text;
};

// Calls the base class before recording, so the ordinary ErrorLogger behaviour stays in place.
class RecordingLogger : public ErrorLogger {
public:
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        // Finding starts with the level while report takes the identifier first; the braces follow
        // the order of the struct.
        findings.push_back({level, id, text});
    }
    void info(const std::string& text) override {
        ErrorLogger::info(text);
        infos.push_back(text);
    }
    // Texts of the findings whose identifier is one of `ids`, in report order.
    std::vector<std::string> texts(std::initializer_list<util::uuid> ids) const {
        std::vector<std::string> out;
        // Looping over the findings on the outside keeps report order, and an identifier given
        // twice does not double a text.
        for (const auto& f : findings)
            if (std::find(ids.begin(), ids.end(), f.id) != ids.end()) out.push_back(f.text);
        return out;
    }
    std::vector<Finding> findings;
    std::vector<std::string> infos;
};

inline std::shared_ptr<RecordingLogger> validateBytes(const mxfsynth::Bytes& bytes, const std::string& path = "/nowhere/clip.mxf") {
    auto logger = std::make_shared<RecordingLogger>();
    // The stream holds its own copy of the bytes; the path is handed over beside it.
    auto input = std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end()));
    MXFFileValidator validator("");
    validator.validate(path, input, 0, logger);
    return logger;
}

inline std::shared_ptr<RecordingLogger> validateFile(const std::string& path) {
    auto logger = std::make_shared<RecordingLogger>();
    MXFFileValidator("").validate(path, 0, logger);
    return logger;
}

inline std::string external(const std::string& name) { return vdntest::externalSample(name); }

// The content packages of the first partition that has essence.
inline std::vector<mxfsynth::ContentPackage>& packagesOf(mxfsynth::FileDescription& d) {
    for (auto& p : d.partitions)
        if (!p.packages.empty()) return p.packages;
    throw std::logic_error("no essence");
}

// The n-th element of that kind in the package.
inline mxfsynth::Element& elementOf(mxfsynth::ContentPackage& package, mxfsynth::ItemKind kind, std::size_t n = 0) {
    for (auto& e : package.elements)
        if (e.kind == kind && n-- == 0) return e;
    // The counter drops only on elements of the right kind: with n = 1 the first match lowers it
    // to 0 and the second is returned.
    throw std::logic_error("no such element");
}
inline mxfsynth::Element& pictureOf(mxfsynth::ContentPackage& package) { return elementOf(package, mxfsynth::ItemKind::Picture); }
inline mxfsynth::Element& soundOf(mxfsynth::ContentPackage& package, std::size_t n) {
    return elementOf(package, mxfsynth::ItemKind::Sound, n);
}

// Occurrences count from 0. The reference points into headerSets, so adding or removing sets can
// invalidate it.
inline mxfsynth::MetadataSet& setNamed(mxfsynth::FileDescription& d, const std::string& name, std::size_t occurrence = 0) {
    for (auto& set : d.headerSets)
        if (set.name == name && occurrence-- == 0) return set;
    throw std::logic_error("no set " + name);
}

// Replaces the value of a property the set already has, found by its tag; it does not add one.
inline void setProperty(mxfsynth::MetadataSet& set, const std::string& property, mxfsynth::Bytes value) {
    auto* p = set.find(mxfsynth::tables::property(property).tag);
    if (!p) throw std::logic_error("no property " + property);
    p->value = std::move(value);
}

}  // namespace testing
}  // namespace veridane
}  // namespace velk
