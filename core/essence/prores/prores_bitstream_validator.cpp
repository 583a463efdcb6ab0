/*
 * Checks ProRes pictures against what the container says about them. readHeaderMetadata stores the
 * expected flavour, size, field order and colour codes; pictureElement then hands each ProRes
 * picture to checkFrame, where parseFrame walks the frame header, the picture headers and the
 * slices. A header value that differs from the stored one is a warning and the walk goes on, while
 * broken structure throws an assertion_failure that checkFrame turns into an error. m_mxfMode
 * selects the wording of the findings and turns off the operating point check, and pictures are
 * left unchecked until m_fourCC holds a known flavour.
 */
#include "core/essence/prores/prores_bitstream_validator.h"

#include <cstring>
#include <map>
#include <tuple>
#include <vector>
#include "core/api/message_ids.h"
#include "truv/MasterMetadata.h"
#include "core/util/assertion.h"
#include "core/util/big_endian.h"
#include "core/util/vector_istream.h"

namespace velk {
namespace veridane {

// The first character lands in the top byte, as in a big-endian read: "apch" is 0x61706368. Text
// that is not exactly four characters long throws.
bool matchesFourCC(const char* text, const std::uint32_t& code) {
    util::assert_true(text != nullptr && std::strlen(text) == 4, "valid FourCC");
    const auto c = [text](int i) { return std::uint32_t(static_cast<unsigned char>(text[i])); };
    return code == (c(0) << 24 | c(1) << 16 | c(2) << 8 | c(3));
}

namespace fourcc {
namespace {
std::uint32_t make(const char* text) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<unsigned char>(text[i]);
    return matchesFourCC(text, code) ? code : 0;
}
}  // namespace
const std::uint32_t apco = make("apco"), apcs = make("apcs"), apcn = make("apcn"), apch = make("apch"),
                    ap4h = make("ap4h"), ap4x = make("ap4x");
const std::uint32_t in24 = make("in24"), soun = make("soun"), tmcd = make("tmcd"), vide = make("vide");
}  // namespace fourcc

namespace {

// isPictureKey skips bytes 7 and 13, so their values here are only one of those accepted. Every
// other byte must match, including the last, which has to be 0x00.
const truv::KLVKey kProResPictureKey{{0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x17, 0x00}};

bool isFlavour(std::uint32_t code) {
    using namespace fourcc;
    return code == apco || code == apcs || code == apcn || code == apch || code == ap4h || code == ap4x;
}

// Looks for the exact flavour and size, with no rounding to a neighbouring size. Callers must test
// `found`, because the 0 returned for a missing entry would otherwise read as a limit of zero
// bytes.
std::uint64_t maximumFrameSize(std::uint32_t code, std::uint16_t width, std::uint16_t height, bool& found) {
    using Point = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;
    // Built on the first call, since the rows copy the fourcc constants and those get their values
    // from make() at run time.
    static const std::map<Point, std::uint64_t> table = [] {
        // The order of the sizes fixes the columns below: index 3 is 1280x720, so apch at that
        // size has the limit 516096. A new size needs a value in every row, a larger bytes array
        // and a higher loop bound.
        const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{720, 486},   {720, 576},   {960, 720},  {1280, 720},
                                                                 {1280, 1080}, {1440, 1080}, {1920, 1080}};
        const struct {
            std::uint32_t code;
            std::uint64_t bytes[7];
        } rows[] = {
            {fourcc::apco, {57344, 69632, 90112, 106496, 180224, 180224, 212992}},
            {fourcc::apcs, {135168, 159744, 204800, 237568, 409600, 409600, 479232}},
            {fourcc::apcn, {196608, 229376, 294912, 344064, 589824, 589824, 688128}},
            {fourcc::apch, {294912, 344064, 442368, 516096, 884736, 884736, 1032192}},
            {fourcc::ap4h, {442368, 516096, 663552, 774144, 1327104, 1327104, 1548288}},
            {fourcc::ap4x, {663552, 774144, 995328, 1161216, 1990656, 1990656, 2322432}},
        };
        std::map<Point, std::uint64_t> out;
        for (const auto& row : rows)
            for (std::size_t i = 0; i < 7; ++i) out[{row.code, sizes[i].first, sizes[i].second}] = row.bytes[i];
        return out;
    }();
    const auto it = table.find({code, width, height});
    found = it != table.end();
    return found ? it->second : 0;
}

// Label codes of the descriptor, compared ignoring byte 7.
struct LabelCode {
    // Pairs a descriptor label with the number the frame header uses for the same colour property.
    truv::KLVKey label;
    std::uint16_t code;
};

truv::KLVKey colourLabel(std::uint8_t b7, std::uint8_t b12, std::uint8_t b13, std::uint8_t b14) {
    return truv::KLVKey{{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, b7, 0x04, 0x01, 0x01, 0x01, b12, b13, b14, 0x00}};
}

const LabelCode kPrimaries[] = {
    {colourLabel(0x06, 0x03, 0x03, 0x00), 1},
    {colourLabel(0x06, 0x03, 0x02, 0x00), 5},
    {colourLabel(0x0d, 0x03, 0x04, 0x00), 9},
    {colourLabel(0x0d, 0x03, 0x06, 0x00), 12},
};
// All three labels share code 1, so a frame carrying 1 agrees with each of them. A label outside
// the table gives 0, and the frame's value is then not compared.
const LabelCode kTransfers[] = {
    {colourLabel(0x01, 0x01, 0x01, 0x00), 1},
    {colourLabel(0x01, 0x01, 0x02, 0x00), 1},
    {colourLabel(0x0e, 0x01, 0x09, 0x00), 1},
};
const LabelCode kMatrices[] = {
    {colourLabel(0x01, 0x02, 0x02, 0x00), 1},
    {colourLabel(0x01, 0x02, 0x01, 0x00), 6},
    {colourLabel(0x06, 0x02, 0x03, 0x00), 7},
    {colourLabel(0x0d, 0x02, 0x06, 0x00), 9},
};

// Returns 0 when no row matches; parseFrame takes that as "no expectation", not as a code to
// compare.
template <std::size_t N>
std::uint16_t codeOf(const truv::KLVKey& label, const LabelCode (&table)[N]) {
    for (const auto& row : table)
        if (row.label.equalsIgnoringVersion(label)) return row.code;
    return 0;
}

struct Names {
    const char* header;
    const char* mxf;
    const char* movie;
};

// mismatch indexes this table with a Value, so the rows must stay in the order of the enumerators.
const Names kNames[] = {
    {"horizontal_size", "PictureDescriptor.DisplayWidth", "width"},
    {"vertical_size", "PictureDescriptor.DisplayHeight", "height"},
    {"chroma_format", "PictureDescriptor.PictureEssenceCoding", "fourCC"},
    {"interlace_mode", "PictureDescriptor.FrameLayout", "field ordering"},
    {"color_primaries", "PictureDescriptor.ColourPrimaries", "ColorParameterAtom.PrimariesIndex"},
    {"transfer_characteristic", "PictureDescriptor.TransferCharacteristic", "ColorParameterAtom.TransferFunction"},
    {"matrix_coefficients", "PictureDescriptor.CodingEquations", "ColorParameterAtom.MatrixIndex"},
};

void skip(std::istream& in, std::uint32_t count) {
    // A skip past the end leaves the stream failed, so the next read reports it.
    in.seekg(std::streamoff(count), std::ios_base::cur);
}

}  // namespace

ProResBitstreamValidator::ProResBitstreamValidator(truv::MXFGCEssenceHandler* nextEssence, truv::MXFGCStructureHandler* nextStructure,
                                                   truv::TRUVMetadataHandler* nextMetadata)
    : FrameHeaderValidator(nextMetadata, nextEssence, nextStructure) {}

bool ProResBitstreamValidator::isPictureKey(const truv::KLVKey& key) const {
    // Byte 13 counts the picture elements of the item; any count is still a ProRes picture.
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 7 && i != 13 && key[i] != kProResPictureKey[i]) return false;
    return true;
}

const util::uuid& ProResBitstreamValidator::inconsistencyId() const { return E_MOVVALIDATOR_INCONSISTENT_PRORES_BITSTREAM_METADATA; }

bool ProResBitstreamValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The base is called before the key is tested, so it sees ProRes elements too; inside the ||
    // expression it would be skipped for them.
    const bool next = FrameHeaderValidator::acceptElement(key, length);
    return isPictureKey(key) || next;
}

void ProResBitstreamValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    // checkFrame catches the parser's assertion failures, so a malformed picture is still passed
    // on to the base afterwards.
    if (isPictureKey(key) && isFlavour(m_fourCC)) checkFrame(data, length);
    FrameHeaderValidator::pictureElement(key, data, length);
}

void ProResBitstreamValidator::readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    try {
        const auto master = truv::createTRUVMasterMetadata(std::dynamic_pointer_cast<const truv::Preface>(root));
        // The sound kinds sit above bit 8 of the format code; only the video kind decides.
        if (!master || (master->getEssenceFormat() & 0xff) != truv::TRUVEssenceFormat::ProRes) return;
        m_mxfMode = true;
        using namespace fourcc;
        const std::uint32_t flavours[] = {apco, apcs, apcn, apch, ap4h, ap4x};
        const std::uint16_t profile = master->getProfileAndLevel();
        // Profiles 1 to 6 follow the order of the array: 4 selects apch. Other values leave
        // m_fourCC as it was.
        if (profile >= 1 && profile <= 6) m_fourCC = flavours[profile - 1];
        // Uses the numbering that parseFrame expects: 0 requires interlace_mode 0, and 1 requires
        // interlace_mode 1.
        m_fieldOrdering = master->isProgressive() ? 0 : 1;
        const auto size = master->getDisplaySize();
        m_width = static_cast<std::uint16_t>(size.first);
        m_height = static_cast<std::uint16_t>(size.second);
        m_primaries = codeOf(master->getColourPrimaries(), kPrimaries);
        m_transfer = codeOf(master->getTransferCharacteristic(), kTransfers);
        m_matrix = codeOf(master->getCodingEquations(), kMatrices);
    } catch (const std::exception&) {
    }
}

// The key joins both names, so a deviation repeated in every frame is reported once. In MXF mode a
// wrong width reads "horizontal_size inconsistent with movie metadata
// PictureDescriptor.DisplayWidth".
void ProResBitstreamValidator::mismatch(bool held, Value value) {
    if (held) return;
    const Names& names = kNames[value];
    const std::string container = m_mxfMode ? names.mxf : names.movie;
    warnOnce(std::string(names.header) + "&&" + container, E_MOVVALIDATOR_INCONSISTENT_PRORES_BITSTREAM_METADATA,
             std::string(names.header) + " inconsistent with movie metadata " + container);
}

// Compares the length of the whole sample, not the frame_size written in it. The limit is
// inclusive: apch at 1920x1080 may have 1032192 bytes, and one more is reported. Without a table
// entry there is no limit to test.
void ProResBitstreamValidator::checkOperatingPoint(std::uint64_t length) {
    bool found = false;
    const std::uint64_t maximum = maximumFrameSize(m_fourCC, m_width, m_height, found);
    if (!found) errorOnce("supportedOperatingPoint", E_MOVVALIDATOR_PRORES_BITSTREAM_ERROR, "Unsupported operating point");
    else if (length > maximum)
        errorOnce("maximumPictureSize", E_MOVVALIDATOR_PRORES_BITSTREAM_ERROR,
                  "picture is larger than the maximum allowed size (" + std::to_string(maximum) + " bytes)");
}

void ProResBitstreamValidator::checkFrame(const std::uint8_t* data, std::uint64_t length) {
    if (!m_mxfMode) checkOperatingPoint(length);
    try {
        parseFrame(data, length);
    } catch (const util::assertion_failure& failure) {
        // The failure text is part of the key, so different faults are each reported, but the same
        // one only once.
        errorOnce(std::string("assertion&&") + failure.what(), E_MOVVALIDATOR_PRORES_BITSTREAM_ERROR,
                  std::string("error parsing ProRes bitstream: ") + failure.what());
    }
}

// Reads the frame strictly in order; fields that are not checked are still read, because that is
// what moves the stream to the next one.
void ProResBitstreamValidator::parseFrame(const std::uint8_t* data, std::uint64_t length) {
    const std::vector<std::uint8_t> bytes(data, data + length);
    util::vector_istream in(bytes);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;

    util::read_uint32_be(in, u32);
    // An element may be longer than its frame, so trailing bytes are accepted. The value is not
    // used again: the walk below relies on the header and slice sizes.
    util::assert_true(u32 <= length, m_mxfMode ? "ProRes frame_size is less than or equal to MXF element size"
                                               : "ProRes frame_size is less than or equal to movie sample size");
    util::read_uint32_be(in, u32);
    util::assert_true(matchesFourCC("icpf", u32), "valid ProRes frame_identifier");

    std::uint16_t frameHeaderSize = 0;
    util::read_uint16_be(in, frameHeaderSize);
    // 20 bytes is the fixed part, counted from this size field through the byte with the matrix
    // flags. The bound also keeps the later subtraction of 20 from wrapping.
    util::assert_true(frameHeaderSize >= 20, "valid frame_header_size");
    util::read_uint16_be(in, u16);  // reserved, bitstream_version
    util::read_uint32_be(in, u32);  // encoder_identifier
    util::read_uint16_be(in, u16);
    mismatch(u16 == m_width, Width);
    util::read_uint16_be(in, u16);
    mismatch(u16 == m_height, Height);

    util::read_uint8(in, u8);
    // Chroma is in the top two bits and interlace in bits 3 and 2: 0x84 gives chroma 2 and
    // interlace 1.
    const unsigned chroma = u8 >> 6, interlace = (u8 >> 2) & 3;
    using namespace fourcc;
    util::assert_true(chroma == 2 || chroma == 3, "valid chroma_format");
    // Chroma 2 is 4:2:2 and belongs to the four apc flavours; 3 is 4:4:4 and belongs to ap4h and
    // ap4x.
    if (chroma == 2) mismatch(m_fourCC == apch || m_fourCC == apcn || m_fourCC == apcs || m_fourCC == apco, Flavour);
    else mismatch(m_fourCC == ap4h || m_fourCC == ap4x, Flavour);
    unsigned expectedInterlace = 0;
    // Orderings 1 and 9 expect interlace_mode 1, and 6 and 14 expect 2. Any other nonzero ordering
    // throws, which leaves the rest of the frame unread.
    if (m_fieldOrdering == 1 || m_fieldOrdering == 9) expectedInterlace = 1;
    else if (m_fieldOrdering == 6 || m_fieldOrdering == 14) expectedInterlace = 2;
    else util::assert_true(m_fieldOrdering == 0, "supported movie field ordering");
    mismatch(interlace == expectedInterlace, FieldLayout);

    util::read_uint8(in, u8);  // aspect ratio, frame rate
    const std::uint16_t codes[] = {m_primaries, m_transfer, m_matrix};
    const Value names[] = {Primaries, Transfer, Matrix};
    for (int i = 0; i < 3; ++i) {
        // The byte is read even when there is no expected code, or the following fields would
        // shift.
        util::read_uint8(in, u8);
        if (codes[i] != 0) mismatch(u8 == codes[i], names[i]);
    }
    util::read_uint8(in, u8);  // alpha
    util::read_uint8(in, u8);  // reserved
    util::read_uint8(in, u8);
    // Each flag announces one 64-byte quantisation matrix, so with both set the header needs at
    // least 20 + 128 = 148 bytes.
    const unsigned matrices = ((u8 >> 1) & 1) + (u8 & 1);
    util::assert_true(frameHeaderSize >= 20 + 64 * matrices, "valid frame header size");
    skip(in, frameHeaderSize - 20u);

    // The count follows the frame's own interlace value, even where that differs from the expected
    // one: two field pictures unless it is 0.
    for (unsigned picture = 0; picture < (interlace == 0 ? 1u : 2u); ++picture) {
        util::read_uint8(in, u8);
        // The size is in the upper five bits, so 0x40 stands for 8, the number of bytes read up to
        // the slice sizes. A smaller value would make the subtraction below wrap.
        util::assert_true((u8 & 0xF8) >= 0x40, "valid picture_header_size");
        const unsigned pictureHeaderSize = u8 >> 3;
        util::read_uint32_be(in, u32);  // picture_size
        std::uint16_t slices = 0;
        util::read_uint16_be(in, slices);
        util::read_uint8(in, u8);  // log2 slice sizes
        skip(in, pictureHeaderSize - 8u);
        // The table of slice sizes comes before the slice data, so it is read whole before the
        // first slice is visited.
        std::vector<std::uint16_t> sliceSizes(slices);
        for (auto& size : sliceSizes) util::read_uint16_be(in, size);

        for (const std::uint16_t sliceSize : sliceSizes) {
            // Marks the slice's first byte; the table's sizes count from here, header included.
            const std::streamoff start = in.tellg();
            util::read_uint8(in, u8);
            // 0x30 stands for 6 bytes: this one, the quantisation index and two 16-bit sizes.
            util::assert_true((u8 & 0xF8) >= 0x30, "valid slice_header_size");
            const unsigned sliceHeaderSize = u8 >> 3;
            util::read_uint8(in, u8);  // quantization_index
            std::uint16_t ySize = 0, cbSize = 0;
            util::read_uint16_be(in, ySize);
            util::read_uint16_be(in, cbSize);
            // The comparison is strict, so at least one byte remains for the third component: a
            // header of 6 with 100 and 50 coded bytes needs a slice of 157 or more. The sum is
            // computed wider than 16 bits and cannot wrap.
            util::assert_true(sliceHeaderSize + ySize + cbSize < sliceSize, "valid coded_size_of_slice");
            // Jumps by the table's size, whatever was read of the slice. After the last slice this
            // is where the second picture's header is read.
            in.seekg(start + std::streamoff(sliceSize));
        }
    }
}

}  // namespace veridane
}  // namespace velk
