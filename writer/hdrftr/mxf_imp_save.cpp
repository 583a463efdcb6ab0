// Save decision for the source's general metadata: each reached set against its family template.
#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_klv.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_imp_hdrftr";

struct IdentItem {
    std::uint16_t tag;
    std::uint16_t len;
    std::int32_t id;
};
// Row order matters: identification compares these rows one after another with consecutive items
// of the set.
constexpr IdentItem kIdentTemplate[4] = {{0x3C01, 8, 126}, {0x3C02, 8, 127}, {0x3C04, 8, 128}, {0x3C05, 16, 129}};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Finds the first 0x3C01 item of length 8, then expects the four template items to follow without
// a gap. A set without that item yields no finding. Only tags and lengths are compared, and the
// last difference wins: one at 0x3C04 alone stores 458752 + 128 = 458880.
void identification(const std::uint8_t* v, std::uint32_t len, MxfParseWork* w) {
    std::uint32_t pos = 0;
    while (pos + 4 <= len) {
        if (be16(v + pos) == 0x3C01 && be16(v + pos + 2) == 8) break;
        pos += 4 + be16(v + pos + 2);
    }
    if (pos + 4 > len) return;
    for (const IdentItem& t : kIdentTemplate) {
        // A position past the set's end counts as a difference; nothing beyond the value is read.
        if (pos + 4 > len || be16(v + pos) != t.tag || be16(v + pos + 2) != t.len) w->save.identFinding = (7 << 16) + t.id;
        pos += 4 + t.len;
    }
}

bool hasFixed32(const std::uint8_t* v, std::uint32_t len) {
    std::uint32_t pos = 0;
    while (pos + 4 <= len) {
        const std::uint16_t n = be16(v + pos + 2);
        if (be16(v + pos) == 0x3D11 && n == 32) return true;
        pos += 4 + n;
    }
    return false;
}

}  // namespace

void mxfImpCountSet(std::int32_t role, std::uint32_t len, const std::uint8_t* value, std::int32_t codec,
                    MxfParseWork* w) {
    const std::int32_t family = mxfTemplateFamily(codec);
    if (family < 0) {
        MEHF_ERR(role, codec, 0);
        return;
    }
    const MxfTemplateRow* rows = mxfTemplateRows(family);
    std::int32_t r = -1;
    for (int i = 0; i < kMxfTemplateRows && r < 0; ++i)
        if (rows[i].role == role) r = i;
    if (r < 0) {
        ++w->save.extraSets;
        return;
    }
    const MxfTemplateRow& row = rows[r];
    MxfSaveWords& s = w->save;
    // Length columns go in pairs: entry 2 * e + d belongs to variant e and preface form d. With e
    // = 1 and d = 1 the length must equal len[3] and the count may reach max[1].
    ++s.rowCount[r];
    const std::int32_t L = static_cast<std::int32_t>(len);
    // Applies to every set counted afterwards, so the preface has to be counted before the others.
    if (role == 6 && (L == row.len[1] || L == row.len[3] || L == row.len[5])) s.prefaceVariant = 1;
    const std::int32_t d = s.prefaceVariant;
    if ((role == 10 || role == 11) && s.variant == -1)
        for (int e = 0; e < 3; ++e)
            if (L == row.len[2 * e + d]) s.variant = e;
    std::int32_t e = s.variant;
    // The assumed variant is not stored, so a later set of role 10 or 11 can still settle it.
    if (e < 0) e = mxfIn(codec, 6, 8) || mxfIn(codec, 28, 30) || codec == 33 || codec == 68 || codec == 70 ? 2 : 1;
    if (L != row.len[2 * e + d]) s.lengthFinding = role;
    if (s.rowCount[r] > row.max[e]) s.countFinding = role;
    if (role == 7 && value) identification(value, len, w);
    if (role == 44 && value && hasFixed32(value, len)) ++w->aesFixed32;
}

// Call it once all sets are counted. Later tests override earlier ones: an extra set asks for
// saving, a UMID finding cancels that, and nrtClass 1 turns it on again.
std::int32_t mxfImpResultJudgeSaveMetadata(MxfParseWork* w) {
    MxfSaveWords& s = w->save;
    s.saveFlag = s.lengthFinding || s.identFinding || s.countFinding || s.extraSets ? 1 : 0;
    if (s.lengthAnomaly || s.umidFinding) s.saveFlag = 0;
    if (s.nrtClass == 1) s.saveFlag = 1;
    if (s.nrtClass == 2 || s.nrtClass == 3) s.saveFlag = 0;
    MEHF_TRACE("mxfImpResultJudgeSaveMetadata()-r save_gmeta_flag_item_len: save_gmeta_flag_umid: save_gmeta_flag_xml:",
               s.lengthAnomaly, s.umidFinding, s.nrtClass, 0, 0);
    return s.saveFlag;
}
