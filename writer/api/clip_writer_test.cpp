/*
 * Exercises the parts of the writer that need no clip on disk: the error-point store, the
 * exception type and the default behaviour of the base classes. Recording a point and building an
 * exception are separate steps joined by shared state, since the exception picks up the stored
 * point when it is constructed. The log receiver is shared in the same way: it is set through a
 * writer but fed by a free function. Tests therefore have to empty or reset what they touch.
 */
#include "writer/api/ClipWriter.h"
#include "writer/base/error_points.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace NorlWriter;

TEST(ErrorPoints, FirstRecordedWinsAndATakeEmptiesTheStore) {
    // Clears whatever an earlier test left, as a stored point would win over the ones recorded
    // below.
    takeErrorPoint(true);
    EXPECT_FALSE(hasErrorPoint());
    recordErrorPoint(errorpoint::headerKagSize);
    recordErrorPoint(errorpoint::missingFooter);
    EXPECT_TRUE(hasErrorPoint());
    NorlWriterException first("Header KAG_SIZE error.", kBadKagSize);
    EXPECT_EQ(first.errorPoint(), util::uuid::parse("b9e50403-83c8-11e5-88e9-00237d535bd8"));
    // The first exception emptied the store, so missingFooter does not surface here either: it was
    // dropped when recorded second.
    NorlWriterException second("later", kStandardException);
    EXPECT_EQ(second.errorPoint(), util::uuid::parse("b9e50203-83c8-11e5-88e9-00237d535bd8"));
    // A copy keeps what it was built with.
    NorlWriterException copy = first;
    copy = first;
    EXPECT_EQ(copy.errorPoint(), first.errorPoint());
    EXPECT_STREQ(copy.what(), "Header KAG_SIZE error.");
    EXPECT_EQ(copy.code(), kBadKagSize);
    // The two arguments fill the third and fourth bytes: 3 and 4 turn 8e55.... into 8e550304.
    EXPECT_EQ(errorpoint::B(3, 4), util::uuid::parse("8e550304-929a-11e5-801b-00237d535bd8"));
}

TEST(NorlWriterException, RepairStatusIsMappedAndItIsADomainError) {
    // Values outside 0 to 3, here 7 and -1, count as a failed repair.
    const std::vector<std::pair<int, NorlWriterException::NORLREPAIR_STATUS>> cases = {
        {0, NorlWriterException::NORL_NOREPAIR}, {1, NorlWriterException::NORL_REPAIR_NEW},
        {2, NorlWriterException::NORL_REPAIR_OLD}, {3, NorlWriterException::NORL_REPAIR_FAIL},
        {7, NorlWriterException::NORL_REPAIR_FAIL}, {-1, NorlWriterException::NORL_REPAIR_FAIL}};
    for (const auto& c : cases)
        EXPECT_EQ(NorlWriterException("x", 1, L"f.cpp", L"fn", 3, c.first).repairStatus(), c.second) << c.first;
    EXPECT_THROW(throw NorlWriterException("x", 1), std::domain_error);
    EXPECT_EQ(NorlWriterException("x", 1).file(), nullptr);
}

TEST(ClipWriter, UnsupportedOperationsAndLogReceiver) {
    struct Plain : GenericReaderWriter {};
    Plain plain;
    try {
        std::uint32_t n = 0;
        plain.Read(nullptr, 0, &n);
        FAIL();
    } catch (const SDKException& e) {
        EXPECT_STREQ(e.what(), "NorlWriter::GenericReaderWriter::Read: unsupported operation (-6)");
        EXPECT_EQ(e.code(), -6);
    }
    EXPECT_EQ(plain.GetFileType(), 1u);

    struct Double : ClipWriter {};
    Double writer;
    // A null position pointer must be accepted; an exception here would fail the test.
    writer.Seek(0, nullptr, NORL_SEEK_SET);
    EXPECT_EQ(writer.GetClipId(), L"");
    std::vector<std::string> lines;
    writer.setLoggerCallBack([&lines](std::string line) { lines.push_back(line); });
    writeLogLine("one");
    // The lambda refers to the local vector, so it must be detached before the test returns.
    writer.setLoggerCallBack({});
    writeLogLine("dropped");
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
    // The check's road: two empty paths give a writer over no volume.
    EXPECT_NE(ClipWriter::create(L"", L"", _Clip_Param{}), nullptr);
}
