// Reading a lending stream: long values come where they lie, every value has the stream's bytes,
// and positions stay those of a copying read.
#include <gtest/gtest.h>
#include <istream>
#include <numeric>
#include "platform/truv/src/stream/source.h"
#include "truv/lending_streambuf.h"

namespace truv {
namespace {

// Lends its bytes in windows, as the writer's ring lends its views.
class WindowBuf : public LendingStreambuf {
public:
    WindowBuf(std::vector<std::uint8_t>& bytes, std::size_t window) : m_bytes(bytes), m_window(window) {}
    bool holds(const std::uint8_t* p) const { return p >= m_bytes.data() && p < m_bytes.data() + m_bytes.size(); }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_next >= m_bytes.size()) return traits_type::eof();
        char* begin = reinterpret_cast<char*>(m_bytes.data() + m_next);
        m_next = std::min(m_bytes.size(), m_next + m_window);
        setg(begin, begin, reinterpret_cast<char*>(m_bytes.data() + m_next));
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<std::uint8_t>& m_bytes;
    std::size_t m_window;
    std::size_t m_next = 0;
};

TEST(ForwardSourceLending, LongValuesInOneWindowAreLentTheRestCopiedAlike) {
    std::vector<std::uint8_t> bytes(1 << 20);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    WindowBuf buf(bytes, 100000);
    std::istream in(&buf);
    ForwardSource src(in, 0, -1);
    struct Step {
        std::uint64_t length;
        bool lent;
    };
    // From 0: a short value, a long one inside the first window, one across its end, one longer
    // than the kit's own buffer across several windows, a long one in a later window.
    const Step steps[] = {{25, false}, {50000, true}, {60000, false}, {400000, false}, {60000, true}};
    std::uint64_t at = 0;
    std::vector<std::uint8_t> storage;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.length);
        const std::uint8_t* p = src.read(s.length, storage);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(buf.holds(p), s.lent);
        EXPECT_TRUE(std::equal(p, p + s.length, bytes.begin() + static_cast<std::ptrdiff_t>(at)));
        at += s.length;
        EXPECT_EQ(src.position(), static_cast<std::int64_t>(at));
    }
    EXPECT_TRUE(src.skip(1000));
    ASSERT_EQ(src.ensure(16), 16u);
    EXPECT_EQ(src.data()[0], bytes[at + 1000]);
    EXPECT_EQ(src.read(bytes.size(), storage), nullptr);  // more than the stream holds
}

}  // namespace
}  // namespace truv
