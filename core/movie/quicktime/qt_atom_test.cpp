// Size rules and refusals of the atom reader, one table of hand-made files.
#include <gtest/gtest.h>

#include "core/movie/quicktime/qt_test_support.h"

namespace {

using namespace qttest;

// One file that must be refused, with the message expected for it. The name only labels a mismatch
// in the test output.
struct RefusalCase {
    const char* name;
    // The top-level boxes, in file order.
    std::vector<Box> file;
    const char* text;  // after "assertion failure: "
};

// This and the helpers below put a box under the parents whose factories know its type. Elsewhere
// the catch-all factory would take it, skip its payload with a warning, and the expected refusal
// would not occur.
Box meta(std::vector<Box> children) { return box("moov", {}, {box("meta", {}, std::move(children))}); }
Box inTrak(Box b) { return box("moov", {}, {box("trak", {}, {std::move(b)})}); }
Box inMinf(Box b) { return box("moov", {}, {box("trak", {}, {box("mdia", {}, {box("minf", {}, {std::move(b)})})})}); }
// The children are first written out to bytes, because the sound entry's payload is its fixed
// fields followed directly by its extension atoms. The wave box therefore has to come after
// soundFixed().
Box inWave(std::vector<Box> children) {
    return inStbl({stsd({box("in24", cat({soundFixed(), write({box("wave", {}, std::move(children))}).bytes}))})});
}
// Built like inWave, with the child placed behind the fixed fields of a timecode entry.
Box inTmcd(Box child) { return inStbl({stsd({box("tmcd", cat({timecodeFixed(), write({std::move(child)}).bytes}))})}); }
// The item's type is the number 1, not text. The explicit length 4 is needed because a string
// built from the bare literal would stop at its first zero byte and be empty.
Box item(Bytes data) { return meta({box("ilst", {}, {box(std::string("\0\0\0\1", 4), {}, {box("data", std::move(data))})})}); }

// Many cases sit one step below a limit: clap has 31 of 32 bytes, and chan has 55 payload bytes
// where two descriptions need 16 + 2 * 20 = 56. In "child beyond parent" the child starts at 8 and
// claims 24, so it ends at 32, past its parent's end at 24. The extra free box makes the stream 48
// bytes long, so the stream check passes and the parent check is the one that fails. Likewise,
// xxxx after dref gives the second entry something to read beyond dref's end.
std::vector<RefusalCase> refusalCases() {
    // The length field says 5 but only four name bytes follow. The parser needs 4 + 5 = 9 payload
    // bytes and finds 8.
    Bytes lenName = cat({be16(5), be16(0), Bytes{'a', 'b', 'c', 'd'}});
    return {
        // framework
        {"header cut short", {toEnd(box("moov", zeros(4)))}, "successful get()"},
        {"size below header", {sized(box("free", zeros(8)), 4)}, "valid atom size"},
        {"size beyond stream", {sized(box("mdat", zeros(8)), 1000000000)}, "valid seek offset"},
        {"child beyond parent", {box("moov", {}, {sized(box("free", zeros(8)), 24)}), box("free", zeros(16))},
         "valid atom container size"},
        {"1 to 7 bytes left in container", {box("moov", cat({write({box("free")}).bytes, zeros(4)}))},
         "valid atom container size"},
        {"full atom of size 0", {toEnd(box("moov", {}, {toEnd(box("mvhd"))}))}, "valid full atom size"},
        {"dref count beyond its entries",
         {inMinf(box("dinf", {}, {fullBox("dref", 0, 0, be32(2), {fullBox("url ", 0, 1)}), fullBox("xxxx", 0, 0)}))},
         "correct atom size"},
        {"ftyp brand area", {box("ftyp", cat({fourcc("qt  "), be32(0), be16(0)}))}, "valid ftyp atom size"},
        // extensions
        {"fiel", withEntries({videoEntry("apcn", {box("fiel", {1})})}), "valid fiel atom size"},
        {"pasp", withEntries({videoEntry("apcn", {box("pasp", zeros(7))})}), "valid pasp atom size"},
        {"colr", withEntries({videoEntry("apcn", {box("colr", zeros(9))})}), "valid colr atom size"},
        {"clap", withEntries({videoEntry("apcn", {box("clap", zeros(31))})}), "valid clap atom size"},
        {"frma", {inWave({box("frma", zeros(3))})}, "valid frma atom size"},
        {"enda", {inWave({box("enda", zeros(1))})}, "valid enda atom size"},
        {"terminator", {inWave({box(std::string(4, '\0'), zeros(4))})}, "valid terminator atom size"},
        {"chan", withEntries({box("in24", cat({soundFixed(), write({fullBox("chan", 0, 0, cat({zeros(8), be32(2), zeros(39)}))}).bytes}))}),
         "valid chan atom size"},
        {"name length", {inTmcd(box("name", lenName))}, "valid name atom size"},
        {"extension of size 0", withEntries({videoEntry("apcn", {toEnd(box("zzzz"))})}), "successful get()"},
        // sample descriptions
        {"stsd", {inStbl({fullBox("stsd", 0, 0)})}, "valid stsd atom size"},
        {"entry header", withEntries({box("avc1", zeros(4))}), "valid sample description atom size"},
        {"video fixed part", withEntries({box("apcn", zeros(77))}), "valid apcn atom size"},
        {"compressor name length", withEntries({videoEntry("apch", {}, {}, {"", 32})}), "valid compressor name length"},
        {"colour table", withEntries({videoEntry("apch", {}, {}, {"", 0, 0})}), "supported color table ID"},
        {"bytes after extensions", withEntries({videoEntry("apch", {box("fiel", {1, 0})}, zeros(2))}), "valid apch atom size"},
        {"sound version 0", withEntries({box("in24", soundFixed(0))}), "supported SoundSampleDescriptionAtom version"},
        {"sound version 2", withEntries({box("in24", soundFixed(2))}), "supported SoundSampleDescriptionAtom version"},
        {"sound fixed part", withEntries({box("in24", zeros(43))}), "valid in24 atom size"},
        {"timecode fixed part", withEntries({box("tmcd", zeros(25))}), "valid tmcd atom size"},
        // media information and sample tables
        {"vmhd", {inMinf(fullBox("vmhd", 0, 1, zeros(7)))}, "valid vmhd atom size"},
        {"smhd", {inMinf(fullBox("smhd", 0, 0, zeros(3)))}, "valid smhd atom size"},
        {"gmin", {inMinf(box("gmhd", {}, {fullBox("gmin", 0, 0, zeros(11))}))}, "valid gmin atom size"},
        {"tcmi", {inMinf(box("gmhd", {}, {box("tmcd", {}, {fullBox("tcmi", 0, 0, zeros(20))})}))}, "valid tcmi atom size"},
        {"tcmi font name", {inMinf(box("gmhd", {}, {box("tmcd", {}, {fullBox("tcmi", 0, 0, cat({zeros(20), Bytes{3}, zeros(2)}))})}))},
         "valid tcmi atom size"},
        {"dref", {inMinf(box("dinf", {}, {fullBox("dref", 0, 0, zeros(3))}))}, "valid dref atom size"},
        {"stts trailing", {inStbl({fullBox("stts", 0, 0, cat({be32(0), zeros(4)}))})}, "valid stts atom size"},
        {"stsc count", {inStbl({fullBox("stsc", 0, 0, cat({be32(2), zeros(12)}))})}, "valid stsc atom size"},
        {"stsz table", {inStbl({fullBox("stsz", 0, 0, cat({be32(0), be32(500)}))})}, "valid stsz atom size"},
        {"stco huge count", {inStbl({fullBox("stco", 0, 0, be32(1u << 30))})}, "valid stco atom size"},
        {"co64 count", {inStbl({fullBox("co64", 0, 0, cat({be32(1), be32(7)}))})}, "valid co64 atom size"},
        // movie and track level
        {"mvhd", {box("moov", {}, {fullBox("mvhd", 0, 0, zeros(95))})}, "valid mvhd atom size"},
        {"tkhd", {inTrak(fullBox("tkhd", 0, 0, zeros(79)))}, "valid tkhd atom size"},
        {"clef", {inTrak(box("tapt", {}, {fullBox("clef", 0, 0, zeros(7))}))}, "valid clef atom size"},
        {"prof", {inTrak(box("tapt", {}, {fullBox("prof", 0, 0, zeros(7))}))}, "valid prof atom size"},
        {"enof", {inTrak(box("tapt", {}, {fullBox("enof", 0, 0, zeros(7))}))}, "valid enof atom size"},
        {"elst count wraps 32 bits", {inTrak(box("edts", {}, {fullBox("elst", 0, 0, be32(0x15555556))}))}, "valid elst atom size"},
        {"mdhd", {inTrak(box("mdia", {}, {fullBox("mdhd", 0, 0, zeros(19))}))}, "valid mdhd atom size"},
        {"media hdlr", {inTrak(box("mdia", {}, {fullBox("hdlr", 0, 0, zeros(20))}))}, "valid hdlr atom size"},
        {"media hdlr name", {inTrak(box("mdia", {}, {fullBox("hdlr", 0, 0, cat({zeros(20), Bytes{2}}))}))}, "valid hdlr atom size"},
        {"metadata hdlr", {meta({fullBox("hdlr", 0, 0, zeros(19))})}, "valid hdlr atom size"},
        {"metadata hdlr name", {meta({fullBox("hdlr", 0, 0, cat({zeros(20), Bytes{'a'}}))})}, "metadata handler name is null terminated"},
        {"keys", {meta({fullBox("keys", 0, 0, zeros(3))})}, "valid keys atom size"},
        {"key beyond keys", {meta({fullBox("keys", 0, 0, cat({be32(1), be32(20), fourcc("mdta"), zeros(4)}))})}, "valid keys atom size"},
        {"key below its header", {meta({fullBox("keys", 0, 0, cat({be32(1), be32(4), fourcc("mdta")}))})}, "valid keys atom size"},
        {"data", {item(zeros(7))}, "valid data atom size"},
        {"data of forged size", {meta({box("ilst", {}, {box(std::string("\0\0\0\1", 4), {}, {sized(box("data", zeros(8)), 0x7fffffff)})})})},
         "valid seek offset"},
    };
}

// Compares the whole message, so a file refused by a different check than the intended one also
// counts as a mismatch. A new size rule placed ahead of an existing one can therefore change the
// result here.
TEST(QTAtomRefusals, EachCaseFailsWithItsText) {
    // EXPECT_EQ does not stop the loop, so one run shows every case that differs.
    for (const auto& c : refusalCases())
        EXPECT_EQ(failureOf(c.file), std::string("assertion failure: ") + c.text) << c.name;
}

// The header is valid, 8 bytes in an 8-byte stream, so the size checks pass and the read gets as
// far as the factory search. With no sub-factories nothing can accept the type, and the message
// must carry its four characters.
TEST(QTAtomRefusals, FactoryWithoutSubFactoriesNamesTheType) {
    movapi::QTAtomFactory bare;
    auto s = streamOf(write({box("abcd")}).bytes);
    EXPECT_THROW(
        try { bare.readAtom(s); } catch (const util::assertion_failure& e) {
            // The text is checked inside the catch, and the rethrow then lets EXPECT_THROW check
            // the exception type. If nothing were thrown, EXPECT_THROW would fail, so this check
            // cannot be passed over unnoticed.
            EXPECT_STREQ(e.what(), "assertion failure: parsed atom: abcd");
            throw;
        },
        util::assertion_failure);
}

// The failure comes from inside the container: moov has 12 payload bytes and the free child uses
// 8, leaving 4. By then the stream has been started, so endStream must come from the scope object
// while the exception unwinds.
TEST(QTAtomRefusals, TopLevelReadEndsTheStreamOnFailure) {
    auto reporter = std::make_shared<RecordingReporter>();
    EXPECT_THROW(readAll({box("moov", cat({write({box("free")}).bytes, zeros(4)}))}, reporter), util::assertion_failure);
    // The count also shows that reading the nested free atom, which passes a locator, did not
    // start a second stream.
    EXPECT_EQ(reporter->starts, 1);
    EXPECT_EQ(reporter->ends, 1);
}

}  // namespace
