#pragma once
// Test support: a volume in a fresh temporary folder, and a volume whose n-th operation fails.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "metafiles/mf_volume_files.h"

namespace NorlWriter {
namespace test {

class TempVolume {
public:
    TempVolume() {
        char pattern[] = "/tmp/mf_volume_XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_root + "/QARIN/CLPR");
        std::filesystem::create_directories(m_root + "/QARIN/EDTR");
    }
    ~TempVolume() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::string& root() const { return m_root; }
    std::string native(const std::string& relative) const { return m_root + "/" + relative; }
    void put(const std::string& relative, const std::string& bytes) const {
        std::ofstream(native(relative), std::ios::binary) << bytes;
    }
    bool has(const std::string& relative) const { return std::filesystem::exists(native(relative)); }
    std::string get(const std::string& relative) const {
        std::ifstream in(native(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_root;
};

// Counts every file operation; the one numbered failAt (from 1) fails. A failing write first
// writes half of its bytes, so the file it leaves is partial.
class FaultyVolumeFiles : public MetaVolumeFiles {
public:
    FaultyVolumeFiles(MetaVolumeFiles& inner, int failAt) : m_inner(inner), m_failAt(failAt) {}
    int operations() const { return m_count; }

    std::unique_ptr<MetaFileHandle> create(const std::wstring& path) override {
        if (fault()) return nullptr;
        auto file = m_inner.create(path);
        return file ? std::make_unique<Handle>(*this, std::move(file)) : nullptr;
    }
    std::unique_ptr<MetaFileHandle> open(const std::wstring& path) override { return m_inner.open(path); }
    bool rename(const std::wstring& from, const std::wstring& to) override {
        return !fault() && m_inner.rename(from, to);
    }
    bool remove(const std::wstring& path) override { return !fault() && m_inner.remove(path); }
    bool exists(const std::wstring& path) override { return m_inner.exists(path); }

private:
    class Handle : public MetaFileHandle {
    public:
        Handle(FaultyVolumeFiles& owner, std::unique_ptr<MetaFileHandle> inner)
            : m_owner(owner), m_inner(std::move(inner)) {}
        bool addFileAllocation(std::uint32_t a, std::uint32_t b) override {
            return !m_owner.fault() && m_inner->addFileAllocation(a, b);
        }
        bool write(const std::uint8_t* bytes, std::uint64_t& count) override {
            if (m_owner.fault()) {
                std::uint64_t half = count / 2;
                m_inner->write(bytes, half);
                count = half;
                return false;
            }
            return m_inner->write(bytes, count);
        }
        bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) override {
            return m_inner->read(buffer, capacity, count);
        }
        bool getSize(std::uint64_t& size) override { return m_inner->getSize(size); }

    private:
        FaultyVolumeFiles& m_owner;
        std::unique_ptr<MetaFileHandle> m_inner;
    };

    bool fault() { return ++m_count == m_failAt; }

    MetaVolumeFiles& m_inner;
    int m_failAt;
    int m_count = 0;
};

}  // namespace test
}  // namespace NorlWriter
