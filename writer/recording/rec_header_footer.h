#pragma once
// The layer through which the writer drives the process-wide header/footer work record: analysis
// of the source's header and footer, creation of each output file's partitions, finalisation.
// One clip at a time, from one thread at a time.

#include <cstdint>

#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/recording/rec_klv_wrap.h"

namespace MasterMetadata {
class TRUVKOBMasterMetadataEx;
}

namespace NorlWriter {

inline constexpr std::uint32_t kPartitionSize = 0x10000;
inline constexpr std::uint32_t kHdrFtrFailed = 0x85000005;

// Output file kinds of the partition creation.
enum HdrFtrKind : std::int32_t { kHdrFtrVideo = 1, kHdrFtrAudio = 2, kHdrFtrSubStream = 3, kHdrFtrGeneral = 4 };
enum HdrFtrSide : std::int32_t { kHdrFtrHeader = 1, kHdrFtrFooter = 2 };

_MehfInfo* getMehfWork();
// The current UTC time at the start of the work record: seconds, minutes, hours, day of month,
// month, year, weekday, day of year, daylight flag (as a broken-down time gives them).
void setMehfCurrentTime();
void setMehfCurrentTime(_MehfInfo& work);

// One clip's header and footer analysis: its work record and whether its header was analysed.
struct MehfAnalysis {
    _MehfInfo* work = nullptr;
    bool headerAnalysed = false;
};
// 1 success, 0 failure. The footer's analysis does nothing (0) unless the header was analysed.
// Without an analysis the process-wide work record is analysed.
std::int32_t mxfHpHmAnalyze(MehfAnalysis& analysis, std::int32_t sourceKind, const std::uint8_t* bytes,
                            std::uint64_t length);
std::int32_t mxfFpFmAnalyze(MehfAnalysis& analysis, std::int32_t sourceKind, const std::uint8_t* bytes,
                            std::uint64_t length);
std::int32_t mxfHpHmAnalyze(std::int32_t sourceKind, const std::uint8_t* bytes, std::uint64_t length);
std::int32_t mxfFpFmAnalyze(std::int32_t sourceKind, const std::uint8_t* bytes, std::uint64_t length);
// 65536, or 0 on failure; a null buffer asks the size only.
std::uint32_t createSeparatedHdrFtr(std::int32_t kind, std::int32_t side, std::uint8_t* buffer, std::int32_t channel,
                                    MehfOutArea* out, std::int32_t rtMetaCode, bool component);
bool finalizeMehfInfo(std::uint64_t frames, bool cutForSize = false);
// The engine calls of the header and footer analyses, each with the error point its failure names;
// being recorded first, that point is the one that reaches the caller.
struct AnalysisCall {
    const wchar_t* failureLine;  // the call's own "... error:%d"
    util::uuid point;
};
namespace analysis {
inline constexpr AnalysisCall headerPack{L"mehfAsImportParseHpp error:%d", errorpoint::headerPackImport};
inline constexpr AnalysisCall headerMetadata{L"mehfAsImportParseHdrMtdIdx error:%d", errorpoint::headerMetadataImport};
inline constexpr AnalysisCall headerNrt{L"mehfAsJudgeParseHeaderNrt error:%d", errorpoint::A(22, 2)};
inline constexpr AnalysisCall footerPack{L"mehfAsImportParseFpp error:%d", errorpoint::footerPackImport};
inline constexpr AnalysisCall footerMetadata{L"mehfAsImportParseFtrMtdIdx error:%d", errorpoint::footerMetadataImport};
inline constexpr AnalysisCall footerNrt{L"mehfAsJudgeParseFooterNrt error:%d", errorpoint::A(23, 2)};
}  // namespace analysis
// A failure of the call (below the warnings) is logged with its name and value and records its
// error point; true when it passed.
bool analysisStepPassed(std::int32_t result, const AnalysisCall& call);
void setRtMetaType(const std::int32_t* code);
// 1 when none was set.
std::int32_t currentRtMetaType();
// Header-only reset between clips and for tests.
void resetHeaderFooterLayer();

// A maker's answer for the partition size it made: 0, or for size 0 the "size:%d" line and
// 0x85000005.
std::uint32_t madePartitionSize(std::uint64_t size, const wchar_t* source, const wchar_t* function);

// The clip files' maker: copies the master metadata into the work record before each creation.
class CMakeHeaderFooter : public HeaderFooterMaker {
public:
    void attach(MasterMetadata::TRUVKOBMasterMetadataEx* meta);
    // 0 or 0x85000005; a null buffer gives the size.
    std::uint32_t header(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) override;
    std::uint32_t footer(std::int32_t kind, std::int32_t channel, std::uint8_t* buffer, std::uint64_t& size) override;

private:
    void prepare();
    void takeStreamUmids(std::int32_t kind, std::int32_t channel);
    MasterMetadata::TRUVKOBMasterMetadataEx* m_meta = nullptr;
    bool m_halfRate = false;
};

}  // namespace NorlWriter
