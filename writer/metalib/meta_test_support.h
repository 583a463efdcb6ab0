#pragma once
// Starts the metadata library over a small zero-filled area for one test.

#include <cstdint>
#include <cstring>
#include <memory>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"

class MetaLibArea {
public:
    // One memset, not a fill element by element: the tests build without optimisation.
    explicit MetaLibArea(std::size_t bytes = 1 << 20, const void* engineParams = nullptr)
        : m_area(new std::uint64_t[bytes / 8]) {
        std::memset(m_area.get(), 0, bytes / 8 * 8);
        MetaLibTestAccess::reset();
        initMetaLib(m_area.get(), bytes, engineParams);
    }
    ~MetaLibArea() { MetaLibTestAccess::reset(); }

private:
    std::unique_ptr<std::uint64_t[]> m_area;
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
