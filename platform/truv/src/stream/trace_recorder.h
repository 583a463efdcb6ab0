/*
 * Turns a read into plain data that a test can compare. The error handler holds the link to the
 * reader's position: it keeps the locator it is given, and the trace asks it for the position
 * whenever it logs a callback, so both have to be attached to the same reader. The trace keeps
 * events in arrival order and copies some payloads into typed lists. The factory only counts and
 * measures header metadata.
 */
#pragma once
// Test support: a handler of all seven interfaces that records every callback with the reader's
// locator position, and an error handler that records findings.

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/MetadataFactory.h"
#include "truv/handlers.h"

namespace truv {
namespace test {

struct Event {
    std::string kind;
    std::int64_t position = -1;
    std::uint64_t a = 0;  // a length, a size or an id, by kind
    KLVKey key;
};

// The level is 1 for a warning, 2 for an error and 3 for a fatal error; count() takes the same
// numbers.
struct Finding {
    int level;
    util::uuid id;
    std::string text;
    std::int64_t position;
};

class RecordingErrorHandler : public ErrorHandler {
public:
    // Only the address is kept, so the locator must still exist whenever a finding or an event is
    // recorded.
    void setLocator(const Locator& l) override { locator = &l; }
    void startStream() override { ++starts; }
    void endStream() override { ++ends; }
    void warning(const util::uuid& id, const std::string& t) override { add(1, id, t); }
    void error(const util::uuid& id, const std::string& t) override { add(2, id, t); }
    void fatalError(const util::uuid& id, const std::string& t) override { add(3, id, t); }
    // Gives -1 until a locator has been set, so anything logged before that carries -1 as its
    // position.
    std::int64_t position() const { return locator ? static_cast<std::streamoff>(locator->streampos()) : -1; }
    int count(int level) const {
        int n = 0;
        for (const auto& f : findings) n += f.level == level;
        return n;
    }
    std::string dump() const {
        std::ostringstream o;
        for (const auto& f : findings) o << f.level << " @" << f.position << " " << f.text << "\n";
        return o.str();
    }

    const Locator* locator = nullptr;
    int starts = 0, ends = 0;
    std::vector<Finding> findings;

private:
    // The position is sampled at the moment of the report, so each finding keeps its own value
    // while the locator lives on.
    void add(int level, const util::uuid& id, const std::string& t) { findings.push_back({level, id, t, position()}); }
};

// Records the primer size and every set, builds no model.
class RecordingFactory : public MXFMetadataFactory {
public:
    void setErrorHandler(ErrorHandler*) override {}
    void startHeaderMetadata(const Primer& primer) override {
        ++headers;
        // Overwritten by each header, so after a read with several headers it holds the size of
        // the last primer, while headers tells how many there were.
        primerSize = primer.size();
    }
    void createSet(const KLVPacket& p) override {
        ++sets;
        // One past the last byte of the value: a value at 1000 with length 80 gives 1080. The last
        // set created wins.
        lastSetEnd = p.valuePosition + static_cast<std::int64_t>(p.length);
    }
    std::shared_ptr<MetadataRoot> endHeaderMetadata() override {
        // The result is a non-null token that really points at this factory, so it must not be
        // dereferenced; TraceRecorder::headerMetadata ignores it. The empty deleter keeps the
        // shared pointer from deleting the factory, which has its own owner.
        return std::shared_ptr<MetadataRoot>(reinterpret_cast<MetadataRoot*>(this), [](MetadataRoot*) {});
    }
    int headers = 0;
    std::size_t primerSize = 0;
    int sets = 0;
    std::int64_t lastSetEnd = 0;
};

class TraceRecorder : public MXFStructureHandler,
                      public TRUVMetadataHandler,
                      public MXFIndexHandler,
                      public MXFGCStructureHandler,
                      public MXFSDTICPSystemHandler,
                      public MXFLMProxySystemHandler,
                      public MXFGCEssenceHandler {
public:
    // Only a reference is stored, so the error handler must outlive the recorder.
    explicit TraceRecorder(const RecordingErrorHandler& e) : err_(e) {}

    void runIn(std::int64_t p) override { add("runIn", p); }
    void startStream() override { add("startStream"); }
    void endStream() override { add("endStream"); }
    void partition(const KLVKey& k, const PartitionPack& p, std::uint64_t size) override {
        // packs and keys are filled only here and together, so one index in both lists means the
        // same partition.
        add("partition", size, k);
        packs.push_back(p);
        keys.push_back(k);
    }
    void endPartition() override { add("endPartition"); }
    void randomIndexPack(const std::vector<RandomIndexPackEntry>& e) override {
        add("randomIndexPack", e.size());
        // Replaces the earlier entries instead of adding to them; only the latest pack is kept.
        rip = e;
    }
    void startHeaderMetadata() override { add("startHeaderMetadata"); }
    void endHeaderMetadata() override { add("endHeaderMetadata"); }
    void headerMetadata(const std::shared_ptr<MetadataRoot>&) override { add("headerMetadata"); }
    void darkNRTMetadata(const std::uint8_t*, std::uint64_t n) override { add("darkNRTMetadata", n); }
    void startIndexTable() override { add("startIndexTable"); }
    void endIndexTable() override { add("endIndexTable"); }
    void indexTableSegment(const IndexTableSegment& s) override {
        add("indexTableSegment");
        segments.push_back(s);
    }
    void startGenericContainer(std::uint32_t sid) override { add("startGenericContainer", sid); }
    void endGenericContainer() override { add("endGenericContainer"); }
    void startContentPackage() override { add("startContentPackage"); }
    void endContentPackage() override { add("endContentPackage"); }
    void startSystemItem() override { add("startSystemItem"); }
    void endSystemItem() override { add("endSystemItem"); }
    void startEssenceItem(std::uint8_t t) override { add("startEssenceItem", t); }
    void endEssenceItem() override { add("endEssenceItem"); }
    void fillItem(std::uint64_t n) override { add("fillItem", n); }
    void unknownItem(const KLVKey& k, std::uint64_t n) override { add("unknownItem", n, k); }
    void systemMetadataPack(const SystemMetadataPack& p) override {
        add("systemMetadataPack");
        systemPacks.push_back(p);
    }
    void packageMetadataSet(const MetadataItems& i) override {
        add("packageMetadataSet", i.size());
        packageSets.push_back(i);
    }
    void pictureMetadataSet(const MetadataItems& i) override { add("pictureMetadataSet", i.size()); }
    void soundMetadataSet(const MetadataItems& i) override { add("soundMetadataSet", i.size()); }
    void dataMetadataSet(const MetadataItems& i) override { add("dataMetadataSet", i.size()); }
    void controlDataSet(const MetadataItems& i) override { add("controlDataSet", i.size()); }
    void proxySystemItem(std::uint16_t, const std::vector<ProxyEntry>& e) override { add("proxySystemItem", e.size()); }
    bool acceptElement(const KLVKey& k, std::uint64_t n) override {
        // Logged before the answer is given, so refused elements are counted as well as accepted
        // ones.
        add("acceptElement", n, k);
        return acceptAll;
    }
    void pictureElement(const KLVKey& k, const std::uint8_t* d, std::uint64_t n) override { element("pictureElement", k, d, n); }
    void soundElement(const KLVKey& k, const std::uint8_t* d, std::uint64_t n) override { element("soundElement", k, d, n); }
    void dataElement(const KLVKey& k, const std::uint8_t* d, std::uint64_t n) override { element("dataElement", k, d, n); }
    void compoundElement(const KLVKey& k, const std::uint8_t* d, std::uint64_t n) override { element("compoundElement", k, d, n); }
    void setLengthForm(std::uint8_t f) override { add("setLengthForm", f); }

    // Elements per track (key bytes 12-15 as one number), from acceptElement.
    std::map<std::uint32_t, int> elementCounts() const {
        // Key bytes 15 01 05 00 (hex) make the track number 0x15010500. The counts come from
        // events, so the map is empty when keepEvents is false.
        std::map<std::uint32_t, int> m;
        for (const auto& e : events)
            if (e.kind == "acceptElement")
                ++m[(std::uint32_t(e.key[12]) << 24) | (e.key[13] << 16) | (e.key[14] << 8) | e.key[15]];
        return m;
    }
    // Matches the exact callback name, such as "partition"; a misspelt kind gives 0 rather than a
    // failure.
    int count(const std::string& kind) const {
        int n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }

    bool acceptAll = false;
    // When false, events stays empty and count() gives 0, but the typed lists, elementBytes and
    // checksum are still filled. This keeps memory down on long reads.
    bool keepEvents = true;
    std::vector<Event> events;
    std::vector<PartitionPack> packs;
    std::vector<KLVKey> keys;
    std::vector<RandomIndexPackEntry> rip;
    std::vector<IndexTableSegment> segments;
    std::vector<SystemMetadataPack> systemPacks;
    std::vector<MetadataItems> packageSets;
    std::uint64_t elementBytes = 0;
    // Sum of the first and last byte of each delivered element. A one-byte element counts its byte
    // twice: the value 5 adds 10.
    std::uint64_t checksum = 0;

private:
    void add(const char* kind, std::uint64_t a = 0, const KLVKey& k = KLVKey()) {
        // The braces fill Event in field order, so changing the order of its fields changes what
        // is stored here.
        if (keepEvents) events.push_back({kind, err_.position(), a, k});
    }
    void element(const char* kind, const KLVKey& k, const std::uint8_t* d, std::uint64_t n) {
        add(kind, n, k);
        elementBytes += n;
        // An empty element has no first or last byte, and d[n - 1] would then index far outside
        // the data.
        if (n) checksum += d[0] + d[n - 1];
    }
    const RecordingErrorHandler& err_;
};

}  // namespace test
}  // namespace truv
