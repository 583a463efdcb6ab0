// The partition templates of every creation kind: the sets a header or a footer holds, in order,
// and the value writer of each item.
#include "writer/hdrftr/mxf_set_writers.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "writer/hdrftr/mxf_set_values.h"

using namespace mxfset;

namespace {

using Items = std::vector<MxfItemDesc>;

// Fill, partition pack and primer values have no local tags in MXF, so their items carry tag 0.
MxfKlvDesc fill(std::int32_t kind) { return {4, {{0, wFill, kind}}}; }

// Gives a partition pack its 13 fields as items 102 to 114, in the order they are written. The
// header uses set 2 and the footer set 3, with the same items.
MxfKlvDesc pack(std::int32_t setId) {
    Items it;
    for (std::int32_t id = 102; id <= 114; ++id) it.push_back({0, wPack, id});
    return {setId, it};
}

// The set number is derived from the role: MPP is 2, so its track is set 15, the role that the
// tree walk gives a material picture track. The reference 0x4803 takes the same argument as the
// sequence's own UID, 2 * 4 + 1 = 9 for MPP, and that equality is what links the two sets.
MxfKlvDesc track(std::int32_t role) {
    return {13 + role,
            {{0x3C0A, wTrackUid, role},
             {0x4801, wTrackId, 0},
             {0x4804, wTrackNumber, role},
             {0x4B01, wRate, 0},
             {0x4B02, wOrigin, role},
             {0x4803, wRoleSlot, role * 4 + 1}}};
}

// Second link of the chain: its UID argument is role * 4 + 1, matching the track's 0x4803, and
// 0x1001 refers to role * 4 + 2, the component's UID argument. For MPP that is 9 and 10, in set 22
// + 2 = 24.
MxfKlvDesc sequence(std::int32_t role) {
    return {22 + role,
            {{0x3C0A, wRoleSlot, role * 4 + 1},
             {0x0201, wDataDef, role},
             {0x0202, wDuration, 0},
             {0x1001, wRoleRef, role * 4 + 2}}};
}

// Gives a timecode component for MPT and FPT and a source clip for the other roles. Both kinds use
// role * 4 + 2 for their UID, so sequence() needs no knowledge of which one follows.
MxfKlvDesc component(std::int32_t role) {
    if (role == MPT || role == FPT)
        return {31 + role,
                {{0x3C0A, wRoleSlot, role * 4 + 2},
                 {0x0201, wDataDef, role},
                 {0x0202, wTcDuration, 0},
                 {0x1502, wRoundedBase, 0},
                 {0x1501, wStartTimecode, 0},
                 {0x1503, wDropFrame, 0}}};
    // Clips are numbered from MPP, so MPP gives 34 and FPD gives 34 + 7 - 2 = 39. The timecode
    // roles lie below MPP and have to be handled before this point; they take 31 and 32.
    return {34 + role - MPP,
            {{0x3C0A, wRoleSlot, role * 4 + 2},
             {0x0201, wDataDef, role},
             {0x1201, wZero, 8},
             {0x0202, wDuration, 0},
             {0x1101, wSourcePackageId, role},
             {0x1102, wSourceTrackId, role}}};
}

// Keeps the three sets of a track next to each other; the order of the calls is the order of the
// tracks in the partition.
void addTrack(std::vector<MxfKlvDesc>& v, std::int32_t role) {
    v.push_back(track(role));
    v.push_back(sequence(role));
    v.push_back(component(role));
}

// Adds what every header starts with, from the primer to the material package. The primer has to
// come first, since the reader refuses an area that does not begin with one. Sets are linked by
// slot numbers: a set's 0x3C0A names its own slot and a reference names the same number.
void addHead(std::vector<MxfKlvDesc>& v) {
    v.push_back({5, {{0, wPrimer, 0}}});
    v.push_back({6,
                 {{0x3C0A, wSlot, 0},
                  {0x3B02, wDate, 0},
                  {0x3B05, wU16, 0x0102},
                  {0x3B06, wOneRef, 1},
                  {0x3B03, wSlot, 3},
                  {0x3B09, wOp, 0},
                  {0x3B0A, wEcBatch, 0},
                  {0x3B0B, wEmptyBatch, 16}}});
    v.push_back({7,
                 {{0x3C0A, wSlot, 1},
                  {0x3C09, wSlot, 2},
                  {0x3C01, wIdent, 126},
                  {0x3C02, wIdent, 127},
                  {0x3C04, wIdent, 128},
                  {0x3C05, wIdent, 129},
                  {0x3C06, wDate, 1}}});
    // Slot 3 is the one the preface refers to in 0x3B03; 0x1902 in turn refers to slot 4, the set
    // added next.
    v.push_back({8, {{0x3C0A, wSlot, 3}, {0x1901, wPackages, 0}, {0x1902, wOneRef, 4}}});
    v.push_back({9,
                 {{0x3C0A, wSlot, 4}, {0x2701, wFpUmid, 0}, {0x3F06, wSubOr, 0x100}, {0x3F07, wSubOr, 0x201}}});
    v.push_back({10,
                 {{0x3C0A, wSlot, 5},
                  {0x4401, wOwnUmid, 0},
                  {0x4405, wDate, 2},
                  {0x4404, wDate, 3},
                  {0x4403, wTracks, 0}}});
}

// 0x4401 uses the same writer as 0x2701 in addHead(), so both identify the same package. The
// argument 1 of wTracks asks for the file package's tracks, where the material package passes 0.
MxfKlvDesc sourcePackage() {
    return {11,
            {{0x3C0A, wSlot, 39},
             {0x4401, wFpUmid, 0},
             {0x4405, wDate, 4},
             {0x4404, wDate, 5},
             {0x4403, wTracks, 1},
             {0x4701, wDescriptorRef, 0}}};
}

// Lists the picture items with their fixed tags; the values come from wPicture by item id. Ids 165
// to 195 are all present, so a tag added or removed here must keep its own id beside it.
MxfKlvDesc pictureDescriptor(std::int32_t setId, bool mpeg) {
    Items it = {{0x3C0A, wSlot, 74}, {0x3006, wU32, 2}, {0x3001, wPicture, 163}, {0x3004, wEcLabelItem, 0}};
    const std::pair<std::uint16_t, std::int32_t> items[] = {
        {0x3215, 165}, {0x320C, 166}, {0x3203, 167}, {0x3202, 168}, {0x3216, 169}, {0x3205, 170}, {0x3204, 171},
        {0x3206, 172}, {0x3207, 173}, {0x3208, 174}, {0x3209, 175}, {0x320A, 176}, {0x320B, 177}, {0x3217, 178},
        {0x320E, 179}, {0x320D, 180}, {0x3210, 181}, {0x3211, 182}, {0x3213, 183}, {0x3214, 184}, {0x3212, 185},
        {0x3201, 186}, {0x3301, 187}, {0x3302, 188}, {0x3308, 189}, {0x3303, 190}, {0x330B, 191}, {0x3307, 192},
        {0x3304, 193}, {0x3305, 194}, {0x3306, 195}};
    for (const auto& [tag, id] : items) it.push_back({tag, wPicture, id});
    // Adds 0x8000 to 0x8009 as items 211 to 220. These are default dynamic tags, which a primer
    // can replace when a file is read. The cast is needed because braces do not allow narrowing
    // from int.
    if (mpeg)
        for (std::int32_t i = 0; i < 10; ++i)
            it.push_back({static_cast<std::uint16_t>(0x8000 + i), wPicture, 211 + i});
    return {setId, it};
}

// Used where the file package has several essence descriptors: DV with picture and data, and the
// sub-stream with picture and four sounds.
MxfKlvDesc multipleDescriptor() {
    return {40, {{0x3C0A, wSlot, 73}, {0x3001, wRate, 0}, {0x3004, wMultiEc, 0}, {0x3F01, wSubDescriptors, 0}}};
}

// Builds the header of the four picture kinds from one sequence of steps. DV alone gets data
// tracks, a multiple descriptor and a data descriptor.
MxfTemplate videoTemplate(std::int32_t kind) {
    std::vector<MxfKlvDesc> g1;
    addHead(g1);
    addTrack(g1, MPT);
    addTrack(g1, MPP);
    if (kind == MXF_CRE_DV) addTrack(g1, MPD);
    g1.push_back(sourcePackage());
    if (kind == MXF_CRE_DV) g1.push_back(multipleDescriptor());
    // D10 and DV take set 41, MPEG-2 and AVC set 42. Only MPEG-2 adds the dynamic items, so AVC
    // shares the set number without them.
    g1.push_back(pictureDescriptor(kind == MXF_CRE_D10 || kind == MXF_CRE_DV ? 41 : 42, kind == MXF_CRE_MPEG2));
    if (kind == MXF_CRE_DV)
        g1.push_back({46,
                      {{0x3C0A, wSlot, 86},
                       {0x3006, wU32, 3},
                       {0x3001, wRate, 0},
                       {0x3004, wEcLabelItem, 0},
                       {0x3E01, wLabel, L_DV_DATA_CODING}}});
    addTrack(g1, FPT);
    addTrack(g1, FPP);
    if (kind == MXF_CRE_DV) addTrack(g1, FPD);
    g1.push_back(fill(F_64K));
    return {{512, {pack(2), fill(F_PACK)}}, {65536, g1}};
}

MxfTemplate audioTemplate() {
    std::vector<MxfKlvDesc> g1;
    addHead(g1);
    addTrack(g1, MPT);
    addTrack(g1, MPS);
    g1.push_back(sourcePackage());
    Items aes = {{0x3C0A, wSlot, 76}, {0x3006, wU32, 2}, {0x3001, wAes, 163}, {0x3004, wEcLabelItem, 0}};
    const std::pair<std::uint16_t, std::int32_t> items[] = {{0x3D03, 196}, {0x3D02, 197}, {0x3D04, 198},
                                                            {0x3D07, 199}, {0x3D01, 200}, {0x3D0A, 202},
                                                            {0x3D09, 203}, {0x3D10, 204}, {0x3D11, 205}};
    // Item 199, the channel count, is the constant 1 here; the other items get their value from
    // wAes.
    for (const auto& [tag, id] : items) aes.push_back(id == 199 ? MxfItemDesc{tag, wU32, 1} : MxfItemDesc{tag, wAes, id});
    g1.push_back({44, aes});
    addTrack(g1, FPT);
    addTrack(g1, FPS);
    g1.push_back(fill(F_AUDIO));
    return {{512, {pack(2), fill(F_PACK)}}, {65536, g1}};
}

MxfTemplate subTemplate() {
    std::vector<MxfKlvDesc> g1;
    addHead(g1);
    addTrack(g1, MPT);
    addTrack(g1, MPP);
    // The four rounds pass identical arguments, so whatever differs between the sound tracks has
    // to come from the writers' context. The descriptor loop and the FPS loop below use the same
    // count and must change together with this one.
    for (int i = 0; i < 4; ++i) addTrack(g1, MPS);
    g1.push_back(sourcePackage());
    g1.push_back(multipleDescriptor());
    g1.push_back({41,
                  {{0x3C0A, wSlot, 75},
                   {0x3006, wU32, 2},
                   {0x3001, wRate, 0},
                   {0x3004, wLabel, L_SUB_PICTURE_EC},
                   {0x320C, wU8, 0},
                   {0x3203, wU32, 352},
                   {0x3202, wSubHeight, 0},
                   {0x320E, wSubAspect, 0},
                   {0x320D, wSubLineMap, 0},
                   {0x3201, wLabel, L_SUB_PICTURE_CODING},
                   {0x3301, wU32, 8},
                   {0x3302, wU32, 2},
                   {0x8201, wSubPrivate, 0}}});
    for (int i = 0; i < 4; ++i)
        g1.push_back({45,
                      {{0x3C0A, wSoundDescUid, 0},
                       {0x3006, wSoundDescLink, 0},
                       {0x3001, wRate, 0},
                       {0x3004, wLabel, L_SUB_SOUND_EC},
                       {0x3D03, wSubSoundRate, 0},
                       {0x3D02, wU8, 1},
                       {0x3D07, wU32, 2},
                       {0x3D01, wU32, 8},
                       {0x3D06, wLabel, L_SUB_SOUND_COMPRESSION}}});
    addTrack(g1, FPT);
    addTrack(g1, FPP);
    for (int i = 0; i < 4; ++i) addTrack(g1, FPS);
    g1.push_back(fill(F_512_SUB));
    // The index segment is a group of its own after the metadata. Its edit units have a constant
    // size of 524288 bytes, so unit 3 starts at 3 * 524288 = 1572864 and the entry array 0x3F0A
    // can stay empty.
    std::vector<MxfKlvDesc> g2 = {{49,
                                   {{0x3C0A, wSlot, 87},
                                    {0x3F0B, wIndexRate, 0},
                                    {0x3F0C, wZero, 8},
                                    {0x3F0D, wZero, 8},
                                    {0x3F05, wU32, 524288},
                                    {0x3F06, wU32, 1},
                                    {0x3F07, wU32, 2},
                                    {0x3F08, wU8, 0},
                                    {0x3F09, wDeltas, 0},
                                    {0x3F0A, wEmptyBatch, 0}}},
                                  fill(F_INDEX)};
    return {{512, {pack(2), fill(F_PACK)}}, {512, g1}, {65536, g2}};
}

}  // namespace

// The first call builds all six templates, once and thread-safely, as local statics. The pointers
// stay valid until the program ends and must not be deleted; an unknown kind gives null.
const MxfTemplate* mxfHeaderTemplate(std::int32_t kind) {
    static const MxfTemplate d10 = videoTemplate(MXF_CRE_D10), dv = videoTemplate(MXF_CRE_DV),
                             mpeg2 = videoTemplate(MXF_CRE_MPEG2), avcT = videoTemplate(MXF_CRE_AVC),
                             aud = audioTemplate(), subT = subTemplate();
    switch (kind) {
        case MXF_CRE_D10: return &d10;
        case MXF_CRE_DV: return &dv;
        case MXF_CRE_MPEG2: return &mpeg2;
        case MXF_CRE_AUDIO: return &aud;
        case MXF_CRE_AVC: return &avcT;
        case MXF_CRE_SUB: return &subT;
        default: return nullptr;
    }
}

// One footer serves every kind: a partition pack and its fill, without primer or metadata sets.
const MxfTemplate* mxfFooterTemplate() {
    static const MxfTemplate t = {{65536, {pack(3), fill(F_64K)}}};
    return &t;
}
