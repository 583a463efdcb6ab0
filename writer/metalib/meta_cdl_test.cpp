/*
 * Serialises one small collection built in SetUp and compares the text, as a whole or by
 * fragments. The data is chosen to reach different branches: characters that need escaping, an
 * empty input description, a SOP node of form 1, a SAT node of form 2 and one offset with its own
 * number of decimals. Tests change a few fields of that collection and write it again through
 * write, which hides the buffer and the work area.
 */
#include "writer/metalib/meta_cdl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_test_support.h"

namespace {
char* text(const char* t) { return metaAllocText(t, static_cast<std::uint32_t>(std::strlen(t))); }

void setTriple(double* values, std::int32_t* places, double v, std::int32_t p) {
    for (int i = 0; i < 3; ++i) {
        values[i] = v;
        places[i] = p;
    }
}

class CdlWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(nrtAllocCdlCollection(&m_collection), META_OK);
        m_collection->description[0] = text("Shot 1 & \"2\"");
        // Empty rather than null: the expected text has no InputDescription line.
        m_collection->inputDescription = text("");
        m_collection->viewingDescription = text("Monitor <A>");
        ASSERT_EQ(nrtAllocCdlCorrection(m_collection, &m_correction), META_OK);
        m_correction->id = text("cc01");
        ASSERT_EQ(nrtAllocCdlSopNode(m_correction, &m_sop), META_OK);
        m_sop->form = 1;
        setTriple(m_sop->slope, m_sop->slopePlaces, 1.0, 4);
        setTriple(m_sop->offset, m_sop->offsetPlaces, 0.0, 4);
        setTriple(m_sop->power, m_sop->powerPlaces, 1.0, 4);
        // One value differs in number and decimals, so the expected Offset line proves that places
        // go with their own value.
        m_sop->offset[1] = -0.5;
        m_sop->offsetPlaces[1] = 1;
        ASSERT_EQ(nrtAllocCdlSatNode(m_correction, &m_sat), META_OK);
        m_sat->form = 2;
        m_sat->description[0] = text("sat");
        m_sat->saturation = 1.25;
        m_sat->saturationPlaces = 2;
    }

    // A failed call gives an empty string, so a test that needs the return code has to pass
    // result. The vector is one byte longer than the size told to the writer.
    std::string write(const char* prefix, std::int32_t size = 4096, std::int32_t* result = nullptr) {
        std::vector<char> out(static_cast<std::size_t>(size) + 1, '\0');
        std::int32_t n = cdlSrlzColorCorrectionCollection(m_collection, out.data(), size, prefix, m_work.data());
        if (result) *result = n;
        return n < 0 ? std::string() : std::string(out.data(), static_cast<std::size_t>(n));
    }

    MetaLibArea m_area;
    std::vector<char> m_work = std::vector<char>(kMetaEscapeBufferSize);
    CdlCollection* m_collection = nullptr;
    CdlCorrection* m_correction = nullptr;
    CdlSopNode* m_sop = nullptr;
    CdlSatNode* m_sat = nullptr;
};

TEST_F(CdlWriterTest, WritesTheCollectionLineByLine) {
    const std::string expected =
        "\t\t<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n"
        "\t\t\t<Description>Shot 1 &amp; &quot;2&quot;</Description>\n"
        "\t\t\t<ViewingDescription>Monitor &lt;A&gt;</ViewingDescription>\n"
        "\t\t\t<ColorCorrection id=\"cc01\">\n"
        "\t\t\t\t<SOPNode>\n"
        "\t\t\t\t\t<Slope>1.0000 1.0000 1.0000</Slope>\n"
        "\t\t\t\t\t<Offset>0.0000 -0.5 0.0000</Offset>\n"
        "\t\t\t\t\t<Power>1.0000 1.0000 1.0000</Power>\n"
        "\t\t\t\t</SOPNode>\n"
        "\t\t\t\t<ASC_SAT>\n"
        "\t\t\t\t\t<Description>sat</Description>\n"
        "\t\t\t\t\t<Saturation>1.25</Saturation>\n"
        "\t\t\t\t</ASC_SAT>\n"
        "\t\t\t</ColorCorrection>\n"
        "\t\t</ColorCorrectionCollection>\n";
    std::int32_t n = 0;
    EXPECT_EQ(write(nullptr, 4096, &n), expected);
    EXPECT_EQ(n, static_cast<std::int32_t>(expected.size()));
    // An empty prefix must act like a null one.
    EXPECT_EQ(write(""), expected);
}

TEST_F(CdlWriterTest, PrefixGoesOnEveryTag) {
    m_sop->form = 2;
    // A null id has to come out as an empty attribute, not be dropped.
    m_correction->id = nullptr;
    std::string out = write("cdl");
    // rfind with position 0 can match only at the start, so this checks the first line.
    EXPECT_EQ(out.rfind("\t\t<cdl:ColorCorrectionCollection xmlns:cdl=\"urn:ASC:CDL:v1.01\">\n", 0), 0u) << out;
    EXPECT_NE(out.find("\t\t\t<cdl:ColorCorrection id=\"\">\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t\t\t\t<cdl:ASC_SOP>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t\t\t\t</cdl:ASC_SOP>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<cdl:Slope>1.0000 1.0000 1.0000</cdl:Slope>"), std::string::npos) << out;
    EXPECT_NE(out.find("\t\t\t</cdl:ColorCorrection>\n"), std::string::npos) << out;
    // The collection and the SAT node do have descriptions, so an unprefixed one would be found
    // here.
    EXPECT_EQ(out.find("<Description"), std::string::npos) << out;
}

TEST_F(CdlWriterTest, DescriptionsStopAtTheFirstEmptyOne) {
    // Slot 0 was filled in SetUp; the empty slot 1 ends the list, so slot 2 is not reached though
    // it holds text.
    m_collection->description[1] = text("");
    m_collection->description[2] = text("never written");
    EXPECT_EQ(write(nullptr).find("never written"), std::string::npos);
}

TEST_F(CdlWriterTest, RefusesWhatDoesNotFit) {
    std::int32_t full = 0;
    std::string all = write(nullptr, 4096, &full);
    std::int32_t result = 0;
    // The buffer keeps room for a terminator: the exact size is one too few.
    write(nullptr, full, &result);
    EXPECT_EQ(result, -1);
    write(nullptr, full + 1, &result);
    EXPECT_EQ(result, full);
    // Below the accepted range of 0 to 30 here and above it further down; both stop the whole
    // output with -1.
    m_sop->slopePlaces[2] = -1;
    write(nullptr, 4096, &result);
    EXPECT_EQ(result, -1);
    m_sop->slopePlaces[2] = 400;
    write(nullptr, 4096, &result);
    EXPECT_EQ(result, -1);

    char buffer[16];
    // Missing arguments are caught before any writing and give META_FAIL, where the writer's own
    // failures give -1.
    EXPECT_EQ(cdlSrlzColorCorrectionCollection(nullptr, buffer, 16, nullptr, m_work.data()), META_FAIL);
    EXPECT_EQ(cdlSrlzColorCorrectionCollection(m_collection, nullptr, 16, nullptr, m_work.data()), META_FAIL);
    EXPECT_EQ(cdlSrlzColorCorrectionCollection(m_collection, buffer, 16, nullptr, nullptr), META_FAIL);
}
}  // namespace
