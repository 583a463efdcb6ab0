#pragma once
// Starts the metadata library over a small zero-filled area for one test.

#include <cstdint>
#include <vector>

#include "metalib/meta_lib.h"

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
