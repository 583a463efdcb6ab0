/*
 * Builds QuickTime files in memory and parses them with the production factories, so tests can
 * compare atoms, reports and assertion texts. Box builders produce well-formed input by default,
 * and their parameters allow one size, count or field at a time to be made wrong. The boxes are
 * turned into bytes, wrapped in a stream and read atom by atom through a fresh root factory.
 * Problems surface in two ways: as findings in a RecordingReporter, or as the text returned by
 * failureOf.
 */
#pragma once
// Test helpers: atom files from the box writer, read back through the root registry.

#include <sstream>
#include <string>
#include <vector>
#include "testing/boxwriter/box_writer.h"
#include "core/movie/quicktime/qt_atom.h"

namespace qttest {

using boxwriter::Box;
using boxwriter::Bytes;
using namespace boxwriter;

struct Finding {
    char level;
    util::uuid id;
    std::string text;
    long long position;
};

// Keeps each report in order of arrival with its level as 'W', 'E' or 'F', and counts the stream
// starts and ends so that a test can check they pair up.
class RecordingReporter : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator& locator) override { m_locator = &locator; }
    void startStream() override { ++starts; }
    void endStream() override { ++ends; }
    void warning(const util::uuid& id, const std::string& text) override { add("W", id, text); }
    void error(const util::uuid& id, const std::string& text) override { add("E", id, text); }
    void fatalError(const util::uuid& id, const std::string& text) override { add("F", id, text); }
    std::vector<Finding> findings;
    int starts = 0, ends = 0;

private:
    void add(const char* level, const util::uuid& id, const std::string& text) {
        // The position is read when the report arrives, so it shows where the stream stood at that
        // moment; it is -1 if no locator was set.
        findings.push_back({level[0], id, text,
                            m_locator ? (long long)std::streamoff(m_locator->streampos()) : -1});
    }
    // Not owned: the locator passed to setLocator has to outlive any later report.
    const truv::Locator* m_locator = nullptr;
};

inline movapi::Stream streamOf(const Bytes& bytes) {
    return std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end()),
                                                std::ios::in | std::ios::binary);
}

// Every top-level atom, read as the movie reader reads them.
inline std::vector<movapi::AtomPtr> readAll(const Bytes& bytes, movapi::Reporter reporter = nullptr) {
    auto root = std::make_shared<movapi::QTRootAtomFactory>();
    // Without a reporter the root keeps its default one.
    if (reporter) root->setReporter(reporter);
    auto stream = streamOf(bytes);
    std::vector<movapi::AtomPtr> atoms;
    while (!movapi::atEnd(*stream)) atoms.push_back(root->readAtom(stream));
    return atoms;
}

inline std::vector<movapi::AtomPtr> readAll(const std::vector<Box>& boxes,
                                            movapi::Reporter reporter = nullptr) {
    return readAll(write(boxes).bytes, reporter);
}

// The assertion text of reading the file, or "" when it reads.
inline std::string failureOf(const std::vector<Box>& boxes) {
    // Only assertion failures are turned into text; any other exception goes on to the test.
    try {
        readAll(boxes);
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "";
}

// Changes the declared size alone and leaves the content as it is, so the two can be made to
// disagree.
inline Box sized(Box b, uint64_t declared) {
    b.declaredSize = declared;
    return b;
}

inline Box toEnd(Box b) {
    b.form = SizeForm::ToEnd;
    return b;
}

inline Bytes be16(uint64_t v) {
    Bytes b;
    put16(b, v);
    return b;
}

inline Bytes fourcc(const std::string& s) {
    Bytes b;
    putFourcc(b, s);
    return b;
}

// Wraps the children in the full path from "moov" to "stbl", since factories are found parent by
// parent from the root.
inline Box inStbl(std::vector<Box> children) {
    return box("moov", {},
               {box("trak", {}, {box("mdia", {}, {box("minf", {}, {box("stbl", {}, std::move(children))})})})});
}

// Takes the count separately so that it can differ from the number of entries.
inline Box stsd(std::vector<Box> entries, uint32_t count) {
    return fullBox("stsd", 0, 0, be32(count), std::move(entries));
}
inline Box stsd(std::vector<Box> entries) {
    // Read before the move, because the order in which call arguments are evaluated is not fixed
    // and the vector could already be empty.
    const auto n = uint32_t(entries.size());
    return stsd(std::move(entries), n);
}

// A file whose stsd holds these entries.
inline std::vector<Box> withEntries(std::vector<Box> entries) { return {inStbl({stsd(std::move(entries))})}; }

inline Bytes entryHeader() { return cat({zeros(6), be16(1)}); }

// nameLength sets the length byte apart from the text; 32, for instance, triggers the parser's
// name length check.
struct VideoFields {
    std::string name = "Apple ProRes 422";
    int nameLength = -1;  // -1: the name's length
    int16_t colorTable = -1;
    uint16_t width = 1920, height = 1080;
};

// Yields exactly the 78 bytes the video parser requires, so whatever is appended starts at the
// first extension.
inline Bytes videoFixed(const VideoFields& f = {}) {
    Bytes b = entryHeader();
    put16(b, 0);
    put16(b, 0);
    putFourcc(b, "appl");
    put32(b, 0);
    put32(b, 0x200);
    put16(b, f.width);
    put16(b, f.height);
    put32(b, 0x480000);
    put32(b, 0x480000);
    put32(b, 0);
    put16(b, 1);
    put8(b, f.nameLength < 0 ? f.name.size() : size_t(f.nameLength));
    Bytes name(f.name.begin(), f.name.end());
    // Pads or cuts the text to 31 bytes to keep later fields in place. The length byte still holds
    // the uncut size, so a 40-character name is refused by the parser.
    name.resize(31, 0);
    putBytes(b, name);
    put16(b, 24);
    put16(b, uint16_t(f.colorTable));
    return b;
}

// Extensions go in as bytes so that trailing bytes can follow them.
inline Box videoEntry(const std::string& type, std::vector<Box> extensions = {}, Bytes tail = {},
                      const VideoFields& f = {}) {
    return box(type, cat({videoFixed(f), write(extensions).bytes, tail}));
}

// Always 44 bytes whatever the version, so a version other than 1 passes the size check and
// reaches the version check.
inline Bytes soundFixed(uint16_t version = 1) {
    Bytes b = entryHeader();
    put16(b, version);
    put16(b, 0);
    put32(b, 0);
    put16(b, 2);
    put16(b, 16);
    put16(b, uint16_t(-2));
    put16(b, 0);
    put32(b, 48000u << 16);
    put32(b, 1);
    put32(b, 3);
    put32(b, 6);
    put32(b, 3);
    return b;
}

// The 26 fixed bytes for 25 frames per second: time scale 25, frame duration 1. On their own they
// give an entry without a source reference.
inline Bytes timecodeFixed(uint32_t flags = 0) {
    Bytes b = entryHeader();
    put32(b, 0);
    put32(b, flags);
    put32(b, 25);
    put32(b, 1);
    put8(b, 25);
    put8(b, 0);
    return b;
}

}  // namespace qttest
