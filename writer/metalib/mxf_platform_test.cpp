/*
 * Checks that platform parameters read back unchanged and that the getter tells its two failures
 * apart: -1 while nothing is set, -2 when the lock fails.
 */
#include "writer/metalib/mxf_platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_test_support.h"

namespace {

TEST(MxfPlatformInfo, StoredOnceAndReadBack) {
    MetaLibArea lib;
    MetaLibTestAccess::resetPlatformInfo();
    std::int32_t kind = 0, version = 0;
    std::uint8_t a[8], b[8];
    EXPECT_EQ(mxfGetPlatformInfo(&kind, &version, a, b), -1);
    // Eight bytes hold four characters with no terminator, so the comparisons below take all eight
    // bytes.
    const std::uint8_t opt[8] = {0, 'O', 0, 'p', 0, 't', 0, ' '};
    const std::uint8_t two[8] = {0, '2', 0, '.', 0, '0', 0, '0'};
    EXPECT_EQ(mxfSetPlatformInfo(1, 0x305, opt, two), 0);
    EXPECT_EQ(mxfGetPlatformInfo(&kind, &version, a, b), 0);
    EXPECT_EQ(version, 0x305);
    EXPECT_EQ(std::memcmp(a, opt, 8), 0);
    EXPECT_EQ(std::memcmp(b, two, 8), 0);
    MetaLibTestAccess::reset();  // no lock callbacks: a failed lock
    EXPECT_EQ(mxfGetPlatformInfo(&kind, &version, a, b), -2);
    MetaLibTestAccess::resetPlatformInfo();
}

}  // namespace
