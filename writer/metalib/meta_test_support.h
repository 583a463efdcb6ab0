#pragma once
// Starts the metadata library over a small zero-filled area for one test.

#include <cstdint>
#include <vector>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"

class MetaLibArea {
public:
    explicit MetaLibArea(std::size_t bytes = 1 << 20, const void* engineParams = nullptr) : m_area(bytes / 8, 0) {
        metaLibResetForTest();
        initMetaLib(m_area.data(), bytes, engineParams);
    }
    ~MetaLibArea() { metaLibResetForTest(); }

private:
    std::vector<std::uint64_t> m_area;
};

// Puts the process-wide TESK format settings back as they were, so that a test that sets them
// leaves the next test in the same program the settings it would have alone.
class ScopedTeskSettings {
public:
    ScopedTeskSettings() : m_1080(idxGetTESK19201080Enable()), m_720(idxGetTESK1280720Enable()) {}
    ~ScopedTeskSettings() {
        idxSetTESK19201080Enable(m_1080);
        idxSetTESK1280720Enable(m_720);
    }
    ScopedTeskSettings(const ScopedTeskSettings&) = delete;
    ScopedTeskSettings& operator=(const ScopedTeskSettings&) = delete;

private:
    std::int32_t m_1080, m_720;
};
