/*
 * Checks a clip's general metadata in a temporary work record: the bytes are imported, then
 * judged, and the first step that fails is logged and gives -1. A second function decides from the
 * master record whether there is such metadata to write.
 */
#include "writer/metafiles/rec_gen_meta.h"

#include <memory>

#include "writer/base/NorlLogger.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/hdrftr/mehf_judge_nrt.h"

namespace NorlWriter {

std::int32_t judgeGenMeta(const MasterMetadata::DataArea& in, const MehfClipParam& clip,
                          MasterMetadata::DataArea& out) {
    if (!in.data || in.size <= 0) return -1;
    // A work record of its own: judging bytes never disturbs the recording's header analysis.
    std::unique_ptr<_MehfInfo> info = newMehfInfo();
    info->common.umidKind = 2;
    info->common.genAreaAdrs = in.data;
    info->common.genAreaSize = in.size;
    info->common.fps = clip.fps;
    std::int32_t code = mehfAsImportParseGenMtd(0, info.get(), &clip);
    if (mehfIsError(code)) {
        NorlLogger::logWrite(1, 4, false, L"BareDrive", L"__JudgeGenMeta", __LINE__,
                             L"mehfAsImportParseGenMtd error:%d", code);
        return -1;
    }
    code = mehfAsJudgeParseGeneralNrt(0, 0, info.get());
    if (mehfIsError(code)) {
        NorlLogger::logWrite(1, 4, false, L"BareDrive", L"__JudgeGenMeta", __LINE__,
                             L"mehfAsJudgeParseGeneralNrt error:%d", code);
        return -1;
    }
    // out changes only once both steps have passed, so it keeps its old value on -1.
    out = in;
    return 0;
}

bool carriesGeneralMeta(const MasterMetadata::TRUVKOBMasterMetadataEx& meta) {
    // setGmData raises the valid flag for empty input too, so the pointer and size are tested as
    // well.
    return meta.isValidGmData() && meta.getGmData().data && meta.getGmData().size > 0 &&
           meta.getDiscChNum() == meta.getChNum();
}

}  // namespace NorlWriter
