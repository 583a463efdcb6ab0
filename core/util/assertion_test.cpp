/*
 * Checks the exception types by their text, also after copying, and the deleter that frees
 * nothing.
 */
#include "core/util/assertion.h"

#include <gtest/gtest.h>

#include "core/util/cmd.h"
#include "core/util/null_deleter.h"

#include <memory>

TEST(Assertion, TrueConditionReturnsFalseThrowsWithText) {
    EXPECT_NO_THROW(util::assert_true(true, "never"));
    try {
        util::assert_true(1 + 1 == 3, "sum is three");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("assertion failure: sum is three", e.what());
        // Caught as the base class, so the cast shows that the thrown object really has the
        // derived type.
        const util::assertion_failure* copy = dynamic_cast<const util::assertion_failure*>(&e);
        ASSERT_NE(nullptr, copy);
        // A copy must keep the text, since exceptions may be copied while being thrown.
        util::assertion_failure again(*copy);
        EXPECT_STREQ(e.what(), again.what());
    }
}

TEST(Assertion, BadUsageCarriesItsText) {
    const util::cmd::bad_usage e("cannot open x.mxf");
    const util::cmd::bad_usage copy(e);
    EXPECT_STREQ("cannot open x.mxf", copy.what());
}

TEST(Assertion, NullDeleterLeavesTheObjectAlone) {
    int owned = 5;
    { std::shared_ptr<int> lent(&owned, util::null_deleter()); }
    EXPECT_EQ(5, owned);  // under the address sanitizer a delete of a stack object would fail
}
