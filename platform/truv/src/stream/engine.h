#pragma once
// The KLV walk shared by the full and the partial reader: partitions, header metadata, index
// segments, content packages and the random index pack, delivered to the handlers in stream order.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "platform/truv/src/stream/klv.h"
#include "platform/truv/src/stream/source.h"
#include "truv/ErrorHandler.h"
#include "truv/MetadataFactory.h"
#include "truv/handlers.h"

namespace truv {

struct Handlers {
    std::shared_ptr<MXFMetadataFactory> factory;
    std::shared_ptr<MXFStructureHandler> structure;
    std::shared_ptr<TRUVMetadataHandler> metadata;
    std::shared_ptr<MXFIndexHandler> index;
    std::shared_ptr<MXFGCStructureHandler> gcStructure;
    std::shared_ptr<MXFSDTICPSystemHandler> system;
    std::shared_ptr<MXFLMProxySystemHandler> proxy;
    std::shared_ptr<MXFGCEssenceHandler> essence;
    std::shared_ptr<ErrorHandler> error;
    bool hasDarkKey = false;
    KLVKey darkKey;
};

// FNV-1a over a partition's BodySID and offset, as the random index pack lists them.
constexpr std::uint64_t kPartitionDigestBasis = 14695981039346656037ull;
inline std::uint64_t partitionDigest(std::uint64_t digest, std::uint32_t bodySID, std::uint64_t offset) {
    for (int i = 0; i < 12; ++i) {
        const auto byte = static_cast<std::uint8_t>(i < 4 ? bodySID >> (8 * i) : offset >> (8 * (i - 4)));
        digest = (digest ^ byte) * 1099511628211ull;
    }
    return digest;
}

class StreamLocator : public Locator {
public:
    const std::streampos& streampos() const override { return position_; }
    void set(std::int64_t p) { position_ = std::streampos(static_cast<std::streamoff>(p)); }

private:
    std::streampos position_ = std::streampos(0);
};

class Engine {
public:
    enum class Scope {
        Stream,          // everything to the end of the stream
        OnePartition,    // the partition at the current position; stops at its essence
        HeaderContents,  // as OnePartition, without the partition callback
    };

    Engine(std::istream& in, std::int64_t start, std::int64_t limit, const Handlers& handlers, StreamLocator& locator);

    // Position of the header partition pack within the first 64 KiB, or -1.
    std::int64_t findHeaderPartition();
    // Walks from the current position. OnePartition/HeaderContents: false when no partition pack
    // starts there. Stream: false after a fatal finding.
    bool run(Scope scope, std::int64_t runIn);
    // Reads the KLV at the current position as a random index pack; false when it is none.
    bool readRandomIndexPack();
    bool sawPartition() const { return sawPartition_; }
    // The text of the first fatal finding; empty when there was none.
    const std::string& fatalText() const { return fatalText_; }
    // The fatal finding was the end of the stream inside a KLV.
    bool endedInsideKlv() const { return endedInsideKlv_; }

private:
    struct Header {
        KLVKey key;
        std::uint64_t length = 0;
        std::int64_t keyPosition = 0;
        std::int64_t valuePosition = 0;
        std::uint8_t form = 1;
        klv::KeyKind kind = klv::KeyKind::NotSMPTE;  // of the key, once for every test of it
    };
    enum class Read { Ok, End, Fatal };

    Read nextHeader(Header& h);
    const std::uint8_t* value(const Header& h);
    bool skipValue(const Header& h);
    void finding(int level, const util::uuid& id, const std::string& text, std::int64_t at,
                 FindingKind kind = FindingKind::Plain);
    // The stream ends inside the KLV at `at`: fatal, and told as a file cut short.
    void cutShort(const util::uuid& id, const std::string& text, std::int64_t at);
    void truncated(const Header& h);
    void invalidKey(const Header& h);
    bool plausibleForeignKlv(const Header& h, const klv::BerLength& ber) const;

    bool onPartition(const Header& h, bool deliver, bool checkOffsets);
    void endItem();
    void closeHeaderMetadata(std::int64_t at);
    void noteFooterClaim(std::int64_t position, std::uint64_t claimed);
    void closeIndex(std::int64_t at);
    void closeContainer();
    void closePartition(std::int64_t at);
    bool onHeaderSet(const Header& h);
    bool onIndexSegment(const Header& h);
    bool onSystemItem(const Header& h, int kind);
    bool onEssence(const Header& h);
    bool onRandomIndexPack(const Header& h, bool compare);
    void enterPackage(const Header& h, bool systemItem);
    void reportLengthForm(std::uint8_t form);
    void at(std::int64_t p) { locator_.set(p); }

    ForwardSource src_;
    const Handlers& h_;
    StreamLocator& locator_;
    std::vector<std::uint8_t> storage_;
    bool pendingValid_ = false;
    Header pending_;
    bool fatal_ = false;
    std::string fatalText_;
    bool endedInsideKlv_ = false;
    std::int64_t runIn_ = 0;

    // Partition state.
    bool inPartition_ = false;
    bool partitionDelivered_ = false;
    PartitionPack pack_;
    KLVKey packKey_;
    std::int64_t packPosition_ = 0;
    bool havePrevious_ = false;
    std::uint64_t previousThis_ = 0;
    // The partitions read so far, as a count and a digest of their BodySIDs and offsets: what the
    // random index pack is compared with, in memory that does not grow with the file.
    std::uint64_t seenPartitions_ = 0;
    std::uint64_t seenPartitionsDigest_ = kPartitionDigestBasis;
    // Partitions before the footer that named a FooterPartition: their key position and that offset,
    // for the first of them; the later ones as a count per offset named (the first few offsets),
    // and a count of those that named yet another.
    std::vector<std::pair<std::int64_t, std::uint64_t>> footerClaims_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> laterFooterClaims_;
    std::uint64_t otherFooterClaims_ = 0;
    // Header metadata and index runs of the current partition.
    bool headerSeen_ = false;
    bool indexSeen_ = false;
    bool inHeader_ = false;
    std::int64_t headerStart_ = 0;
    bool inIndex_ = false;
    std::int64_t indexStart_ = 0;
    // Generic container.
    bool inContainer_ = false;
    bool inPackage_ = false;
    bool inSystemItem_ = false;
    int itemType_ = -1;
    int lastRank_ = 0;
    KLVKey packageFirstKey_;
    std::int64_t lastElementEnd_ = 0;
    int lengthForm_ = -1;
    bool sawRip_ = false;
    bool sawPartition_ = false;
    bool sawFooter_ = false;
};

}  // namespace truv
