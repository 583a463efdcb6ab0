// The 128-bit element sums and the side file beside a synthesised clip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include "core/api/message_ids.h"
#include "core/essence/checksum_validator.h"
#include "core/essence/essence_test_support.h"
#include "testing/samples/temp_dir.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;

// Gives the most significant byte first, the digit order of the side file.
std::string hex(Checksum128 value) {
    std::string out;
    for (int shift = 120; shift >= 0; shift -= 8) {
        char pair[3];
        // The inner cast keeps the low eight bits; without it a value could need more than the two
        // digits pair has room for.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<std::uint8_t>(value >> shift)));
        out += pair;
    }
    return out;
}

TEST(Checksum128, AddsLittleEndianWordsWithCarry) {
    // In the carry case the low half holds 1 and gains 0xffffffffffffffff, so it wraps to 0 and
    // the high half becomes 1. In the last case sixteen 0xff bytes are 2^128 - 1, which added to 2
    // leaves 1.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Checksum128 start;
        std::string sum;
    } cases[] = {
        {"nothing", {}, 7, "00000000000000000000000000000007"},
        {"one byte is the least significant", {0x2a}, 0, "0000000000000000000000000000002a"},
        {"byte 8 starts the high half", {0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0, "00000000000000010000000000000000"},
        {"17 bytes: the 17th starts a second word",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 0, "00000000000000000000000000000006"},
        {"the low half carries into the high half",
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "00000000000000010000000000000000"},
        {"the top wraps", std::vector<std::uint8_t>(16, 0xff), 2, "00000000000000000000000000000001"},
    };
    for (const auto& c : cases) {
        Checksum128 sum = c.start;
        addToChecksum128(c.bytes.data(), c.bytes.size(), sum);
        EXPECT_EQ(hex(sum), c.sum) << c.name;
    }
    // The top byte 0xab comes round to the bottom while the 1 moves up to bit 8, giving 0x1ab.
    EXPECT_EQ(hex(rotateLeft128(static_cast<Checksum128>(0xab) << 120 | 1, 8)), "000000000000000000000000000001ab");
}

// Keeps the clip's path and a side file of the same base name in one temporary directory. A test
// writes the side file or leaves it out, and results() then returns the checksum texts of a
// validation.
class ChecksumSideFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = std::make_unique<TempDir>("checksum_test");
        m_dir = m_temp->path;
    }
    void TearDown() override { m_temp.reset(); }

    std::string clip() const { return m_dir + "/C0001.MXF"; }
    std::string sidePath() const { return m_dir + "/C0001.sum"; }
    // The temporary stream truncates the old file and is closed at the end of the statement, so
    // each case finds just its own text on disk.
    void writeSideFile(const std::string& text) const { std::ofstream(sidePath()) << text; }

    // Three HD packages of zero essence but for the given picture bytes.
    static mxfsynth::Bytes clipBytes(const std::vector<std::pair<std::size_t, mxfsynth::Bytes>>& pictures = {}) {
        mxfsynth::PresetOptions options;
        options.frames = 3;
        auto d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
        // Each pair names a package, 0 to 2 with three frames, and the bytes that replace its
        // picture value before the file is built.
        for (const auto& [package, bytes] : pictures) pictureOf(packagesOf(d)[package]).value = bytes;
        return mxfsynth::build(d).bytes;
    }

    std::vector<std::string> results(const mxfsynth::Bytes& bytes) const {
        const auto logger = validateBytes(bytes, clip());
        // Errors come first and the OK text after them; findings with other ids are left out.
        auto out = logger->texts({E_MXFVALIDATOR_CHECKSUM_INVALID, E_MXFVALIDATOR_CHECKSUM_INCORRECT});
        for (const auto& info : logger->infos)
            if (info == "Checksum OK") out.push_back(info);
        return out;
    }

    std::unique_ptr<TempDir> m_temp;
    std::string m_dir;
};

const std::string kZero = "00000000000000000000000000000000";

TEST_F(ChecksumSideFile, ComparesTheThreeSums) {
    // Package n adds its sum rotated by n bytes: 01, 01 and 10 (in a second word) give 0x100101.
    const auto pictures = clipBytes({{0, {0x01}}, {1, {0x01}}, {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}}});
    // The packages give 0x01, 0x01 << 8 = 0x100 and 0x10 << 16 = 0x100000. Without rotation they
    // would add up to 0x12, the value in the case named "added, not rotated". Kinds with no line
    // in the side text are expected to be zero, as the sound and data of these clips are.
    const struct {
        const char* name;
        mxfsynth::Bytes clip;
        std::string side;
        std::vector<std::string> results;
    } cases[] = {
        {"zero essence, no lines: every sum is zero", clipBytes(), "", {"Checksum OK"}},
        {"zero essence, three lines", clipBytes(), "video : " + kZero + "\naudio : " + kZero + "\r\ndata : " + kZero + "\n",
         {"Checksum OK"}},
        {"rotated package sums", pictures, "video : " + kZero.substr(6) + "100101\n", {"Checksum OK"}},
        {"capitals and blanks between pairs", pictures,
         "\n  VIDEO : 00 00 00 00 00 00 00 00 00 00 00 00 00 10 01 01 trailing words\n", {"Checksum OK"}},
        {"a digit pair split by blanks and a tab", pictures,
         "video : 00 00 00 00 00 00 00 00 00 00 00 00 00 1 0 0\t1 0  1\n", {"Checksum OK"}},
        {"a separator run onto the kind word is no kind line", pictures, "video : " + kZero + "\nvideo:x " + kZero + "\n",
         {"video checksum is incorrect"}},
        {"the last line of a kind wins", pictures, "video : " + kZero + "\nvideo =" + kZero.substr(6) + "100101\n",
         {"Checksum OK"}},
        {"added, not rotated", pictures, "video : " + kZero.substr(2) + "12\n", {"video checksum is incorrect"}},
        {"each kind reported once", clipBytes(),
         "video : " + kZero + "\naudio : 00000000000000000000000000000001\ndata : 00000000000000000000000000000001\n",
         {"audio checksum is incorrect", "data checksum is incorrect"}},
        {"four digits only", clipBytes(), "video : 0000\n", {"error parsing checksum file"}},
        {"a digit that is not hexadecimal", clipBytes(), "audio : 0000000000000000000000000000000g\n",
         {"error parsing checksum file"}},
        {"a kind word and nothing else", clipBytes(), "data\n", {"error parsing checksum file"}},
    };
    for (const auto& c : cases) {
        writeSideFile(c.side);
        EXPECT_EQ(results(c.clip), c.results) << c.name;
    }
}

TEST_F(ChecksumSideFile, WithoutASideFileNothingIsSaid) {
    // The sums of this clip are all zero and would match, so the empty result shows that no
    // comparison took place.
    EXPECT_EQ(results(clipBytes()), std::vector<std::string>{});
}

TEST_F(ChecksumSideFile, ASideFileThatCannotBeReadIsAParseError) {
    // A directory under the side file's name passes the existence test but yields no text. If it
    // cannot be made the test stops, since there would be no side file to fail on.
    ASSERT_EQ(mkdir(sidePath().c_str(), 0755), 0);
    EXPECT_EQ(results(clipBytes()), std::vector<std::string>{"error parsing checksum file"});
}

}  // namespace
}  // namespace veridane
}  // namespace velk
