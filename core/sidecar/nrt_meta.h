/*
 * Plain value types that carry a clip's metadata from the parser to its users; the only behaviour
 * is one timecode query. A default-constructed record already has a new UMID and the current time
 * as its creation date, and whatever a document leaves out keeps its default. Optional members
 * tell an absent item from a present one, while plain strings and numbers do not. Lists keep
 * document order, and a table with no entries looks the same as a missing one.
 */
#pragma once
// A clip's non-real-time metadata as read from its document. The record mirrors the schema:
// one member per child of the root, in schema order, each value with the line it came from.
//
// Several nested types share their name with the member that holds them (the member
// VideoFormat holds a VideoFormat). The member hides the type, so name the type with the
// elaborated form: `struct NonRealTimeMeta::VideoFormat`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "core/companion/umid_generation.h"
#include "core/companion/umid_text.h"
#include "core/sidecar/date_time.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/title.h"

namespace lumbra {

// Default construction generates a UMID and reads the clock, so two default records do not compare
// alike and building one is not free of outside input.
struct NonRealTimeMeta {
    using Bytes = std::vector<std::uint8_t>;

    // Zero is OK here, not none, so a value-initialised status would read as OK. That is one
    // reason to keep it in an optional.
    enum class TargetMaterialStatus { OK = 0, NG = 1, KEEP = 2, none = 3 };
    enum class ChangeStatus {
        none = 0,
        increment = 1,
        still = 2,
        start = 3,
        end = 4,
        increase = 5,
        decrease = 6,
        irregular = 7,
        over = 8,
    };
    // The numbers are separate from those of ChangeStatus: 3 is over here but start there, so
    // never cast one to the other.
    enum class KlvPacketStatus { none = 0, start = 1, spot = 2, over = 3 };

    struct TargetMaterial {
        // Never positioned; a clip without one still gets a unique identity.
        Positioned<Umid> umidRef{makeDefaultUmid()};
        // An absent attribute gives an empty optional, not the enumerator none. The parser sets
        // only the value, so take the line from the enclosing TargetMaterial.
        std::optional<Positioned<TargetMaterialStatus>> status;
        std::optional<std::string> nameOfCreation;
    };

    // One entry of the LTC or body-UMID change tables.
    struct ChangeEntry {
        std::uint32_t frameCount = 0;
        // May be empty; for LTC entries dropFrame() tests the first byte, so the byte order must
        // stay as read.
        Bytes value;
        ChangeStatus status = ChangeStatus::none;
        std::optional<std::string> reading;
    };

    struct LtcChangeTable {
        // Order matters: dropFrame() looks at the front entry only and lets it speak for the whole
        // table.
        std::vector<Positioned<ChangeEntry>> LtcChange;
        std::uint8_t tcFps = 0;
        bool halfStep = false;
        // Starts at 1 rather than 0, and a table without the attribute keeps that 1.
        std::uint32_t subFrames = 1;

        // The drop-frame flag of the first entry's timecode; fails "has ltcchanges" when empty.
        bool dropFrame() const;
    };

    struct TypicalUbit {
        Bytes value;
        std::optional<std::string> reading;
        // Optional, unlike the count in ChangeEntry, so a missing count can be told from a written
        // 0.
        std::optional<std::uint32_t> frameCount;
    };

    struct KlvPacket {
        Bytes key;
        std::uint32_t frameCount = 0;
        std::optional<Bytes> lengthValue;
        KlvPacketStatus status = KlvPacketStatus::none;
        std::optional<std::string> reading;
    };

    struct VideoRecPort {
        std::string port;
        std::optional<std::string> trackDst;
        std::optional<std::string> angle;
    };

    // Codecs and rates stay as text and are not converted to numbers. An empty videoCodec or
    // formatFps can mean that the attribute was absent.
    struct VideoFrame {
        std::string videoCodec;
        std::optional<std::string> avgRate;
        std::optional<std::string> captureFps;
        std::optional<std::string> recFps;
        std::string formatFps;
        std::uint32_t clipBegin = 0;
        std::optional<std::string> basebandSpec;
    };

    struct PullDownSetting {
        std::string pullDownKind;
        std::string aFramePhase;
    };

    struct VideoLayout {
        std::optional<Positioned<struct PullDownSetting>> PullDownSetting;
        std::uint16_t pixel = 0;
        std::uint16_t numOfVerticalLine = 0;
        std::optional<std::string> aspectRatio;
        std::optional<std::string> pixelAspect;
        std::optional<std::string> flip;
    };

    struct VideoFormat {
        std::vector<Positioned<struct VideoRecPort>> VideoRecPort;
        std::optional<Positioned<struct VideoFrame>> VideoFrame;
        std::optional<Positioned<struct VideoLayout>> VideoLayout;
        std::optional<std::uint16_t> numOfChannel;  // the schema's default is not filled in
    };

    // A missing attribute leaves unknown false and rate at 48000, so absence is not reported as
    // unknown.
    struct SamplingRate {
        bool unknown = false;
        std::uint32_t rate = 48000;
    };

    struct AudioRecPort {
        std::string port;
        std::string audioCodec;
        std::optional<std::string> avgRate;
        std::string trackDst;
        SamplingRate samplingRate;
    };

    struct AudioFormat {
        std::vector<Positioned<struct AudioRecPort>> AudioRecPort;
        // Read from its own attribute and not derived from AudioRecPort, so it can differ from the
        // list's size. It is 0 when absent.
        std::uint16_t numOfChannel = 0;
    };

    struct SubStream {
        std::string codec;
        std::optional<std::string> avgRate;
        std::optional<std::string> formatFps;
        std::optional<std::string> aspectRatio;
        std::optional<std::uint16_t> numOfVideoCh;  // the schema's default is not filled in
        std::optional<std::string> audioCodec;
        std::optional<std::string> audioAvgRate;
        std::optional<std::uint16_t> numOfAudioCh;
        // No identity is generated here, unlike for the clip itself: an absent attribute stays
        // empty.
        std::optional<Umid> subStreamUmid;
        std::optional<std::uint32_t> duration;
        std::uint32_t clipBegin = 0;
    };

    struct Element {
        std::string hardware;
        std::string software;
    };

    // Also the type of Camera and Lens.
    struct Device {
        std::vector<Positioned<struct Element>> Element;
        std::optional<std::string> manufacturer;
        std::string modelName;
        std::optional<std::string> serialNo;
    };

    struct RecordingMode {
        std::string type;
        bool cacheRec = false;
    };

    struct Package {
        std::string type;
        std::optional<std::string> file;
        std::string name;
    };

    struct Item {
        std::string name;
        std::string value;
    };

    struct Group {
        std::vector<Positioned<struct Item>> Item;
        std::string name;
        std::uint32_t frameCount = 0;
    };

    struct AcquisitionRecord {
        std::vector<Positioned<struct Package>> Package;
        std::vector<Positioned<struct Group>> Group;
    };

    struct Stereoscopic3D {
        std::string eye;
        std::optional<Umid> pairWith;
        std::optional<std::string> association;
    };

    struct OriginalMaterial {
        // Generated when the attribute is absent. With no position beside it, a generated UMID
        // cannot be told from one that was read.
        Umid umidRef{makeDefaultUmid()};
        std::uint32_t clipBegin = 0;
        std::optional<std::string> name;
    };

    // The three members are independent, so an entry may have none of them set; check before use.
    struct RelatedTo {
        std::optional<Umid> umid;
        std::optional<std::string> file;
        std::optional<std::string> rel;
    };

    struct PlanningMetadataRef {
        std::string file;
        std::string assignId;
    };

    // Names are not made unique: repeated names stay as separate entries in document order.
    struct Meta {
        std::string name;
        std::string content;
    };

    Positioned<struct TargetMaterial> TargetMaterial;
    Positioned<std::uint32_t> Duration;
    Positioned<struct LtcChangeTable> LtcChangeTable;
    // Without the element this holds the time the record was built, not an empty value; the
    // default position is 0.
    Positioned<DateTime> CreationDate{makeCurrentDateTime()};
    // Differs from lastUpdate at the end of the record only in the case of its first letter. The
    // parser fills that one and leaves this one empty.
    std::optional<Positioned<DateTime>> LastUpdate;
    std::optional<Positioned<struct TypicalUbit>> TypicalUbit;
    std::optional<Positioned<std::uint32_t>> KeyFrame;
    // Only the entries carry positions; the line of the table element itself is not kept, here or
    // in the next four tables.
    std::vector<Positioned<ChangeEntry>> BodyUmidBasicChangeTable;
    std::vector<Positioned<ChangeEntry>> BodyUmidWhenChangeTable;
    std::vector<Positioned<ChangeEntry>> BodyUmidWhereChangeTable;
    std::vector<Positioned<ChangeEntry>> BodyUmidWhoChangeTable;
    std::vector<Positioned<KlvPacket>> KlvPacketTable;
    std::optional<Positioned<struct VideoFormat>> VideoFormat;
    std::optional<Positioned<struct AudioFormat>> AudioFormat;
    std::optional<Positioned<struct SubStream>> SubStream;
    std::optional<Positioned<struct Device>> Device;
    std::optional<Positioned<struct Device>> Camera;
    std::optional<Positioned<struct Device>> Lens;
    std::optional<Positioned<std::string>> Creator;
    // The type belongs to the namespace, not to this struct; the qualified name keeps it apart
    // from the member of the same name.
    std::optional<Positioned<lumbra::Title>> Title;
    std::optional<Positioned<std::string>> Description;
    std::optional<Positioned<struct RecordingMode>> RecordingMode;
    std::optional<Positioned<struct AcquisitionRecord>> AcquisitionRecord;
    std::optional<Positioned<struct Stereoscopic3D>> Stereoscopic3D;
    std::optional<Positioned<struct OriginalMaterial>> OriginalMaterial;
    std::vector<Positioned<RelatedTo>> RelevantFiles;
    std::optional<Positioned<struct PlanningMetadataRef>> PlanningMetadataRef;
    std::vector<Positioned<Meta>> UserDescriptiveMetadata;
    std::string lastUpdate;  // the root's attribute, verbatim
};

}  // namespace lumbra
