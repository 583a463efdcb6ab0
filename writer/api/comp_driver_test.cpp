/*
 * Runs ComponentDriver on a folder tree set up as a volume and checks what remains after a
 * component is refused, abandoned or misnamed. The fixture's index lists one 50i clip, because the
 * driver compares a new component with the listed material. Tests change one detail of the
 * metadata or the index, call begin() and look at the exception code and at the working folder,
 * named after the component id with a leading tilde. The last test goes through
 * ComponentWriter::create, which resolves the name against the index before a driver exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>

#include "writer/api/component_writer.h"
#include "writer/component/comp_driver.h"
#include "writer/volume/volume_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

using namespace NorlWriter;
namespace fs = std::filesystem;

static_assert(!std::is_copy_constructible_v<ComponentWriter> && !std::is_copy_assignable_v<ComponentWriter>,
              "a copy would free one implementation twice");

class DriverOnVolume : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(256, 64 * 1024));
        for (const char* d : {"QARIN", "QARIN/CLPR", "QARIN/CMPTR", "QARIN/EDTR"}) fs::create_directories(m_root / d);
        std::string clip = toctest::clip(1);
        clip.replace(clip.find("59.94i"), 6, "50i");
        // The temporary stream closes at the end of this statement, so the index is on disk before
        // a driver reads it.
        std::ofstream(m_root / "QARIN/INDEX.XML") << toctest::index(clip);
        ensureWriterPlatformParams();
        target.root = wroot();
        target.componentId = L"P0002";
    }
    ComponentMasterMetadata meta(std::int32_t fps, std::int64_t duration) const {
        ComponentMasterMetadata m;
        m.fps = fps;
        m.duration = duration;
        m.quantizationBits = 16;
        // At 25 frames a second a frame is 48000 / 25 = 1920 samples of 2 bytes, hence 3840; 100
        // frames give 384000 bytes.
        m.dataLength = duration * 3840;
        auto work = std::make_shared<_MehfInfo>();
        // Zeroed as raw bytes, so the fields a test does not set read as 0.
        std::memset(static_cast<void*>(work.get()), 0, sizeof(_MehfInfo));
        work->common.audioChannels = 1;
        m.work = work;
        m.param.namingMode = 1;
        return m;
    }
    ComponentTarget target;
};

TEST_F(DriverOnVolume, RefusedComponentsLeaveNoWorkingFolder) {
    struct Case {
        const char* name;
        std::function<void(ComponentMasterMetadata&)> edit;
        std::uint32_t code;
        const char* text;
    };
    // The index lists one 50i clip.
    const Case cases[] = {
        {"49 frames at 50i", [](auto& m) { m.duration = 49; }, kDrvTooShort, "Duration too short"},
        {"24p", [](auto& m) { m.fps = 8; }, kDrvFormatMix, "format can not intermingle"},
        {"59.94i beside a 50i clip", [](auto& m) { m.fps = 2; }, kDrvFormatMix, "format can not intermingle"},
        {"more than one clip may last", [](auto& m) { m.duration = 540001; }, kDrvDiscFull, "Disc Full(Over max"},
        {"a channel that is no sound track", [](auto& m) { m.channels = 2; }, kDrvNonAudio, "NonAudio can not write"},
        {"UMID of the listed clip", [](auto& m) {
             // The 44 hex digits stand for 22 bytes, which belong at bytes 10 to 31 of the UMID.
             // Digits 20 to 43 become the 12 bytes from 20 on, digits 0 to 19 the 10 bytes from 10
             // on; the first ten bytes are left alone.
             m.param.umidMode = 2;
             const std::string tail = toctest::umid44(1).substr(20);
             for (int i = 0; i < 12; ++i) m.umid[20 + i] = static_cast<std::uint8_t>(std::stoi(tail.substr(2 * i, 2), nullptr, 16));
             const std::string head = toctest::umid44(1).substr(0, 20);
             for (int i = 0; i < 10; ++i) m.umid[10 + i] = static_cast<std::uint8_t>(std::stoi(head.substr(2 * i, 2), nullptr, 16));
         }, kDrvUmidUsed, "UMID is already exist."},
        // The header says 100 frames, the body holds less than two seconds of samples.
        {"body shorter than its header says", [](auto& m) { m.dataLength = 3840 * 10; }, kCompStreamFraming,
         "ComponentStreamWriter::create error"},
    };
    for (const Case& c : cases) {
        ComponentMasterMetadata m = meta(1, 100);
        c.edit(m);
        ComponentDriver driver(target, std::make_shared<DiscComponentVolume>(target));
        try {
            driver.begin(m);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ComponentDriverException& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
            // The working folder existed: the repair rolled it back.
            EXPECT_EQ(e.repairStatus(), 2) << c.name;
        }
        // Checked while the driver is still alive: the cleanup is part of the failed begin() and
        // does not wait for the destructor.
        EXPECT_FALSE(driver.hasWorkingFolder()) << c.name;
        EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/~P0002")) << c.name;
    }
}

TEST_F(DriverOnVolume, IndexThatCannotBeReadStopsTheComponent) {
    // With no index there is no listed format to compare with, which is reported as a failed
    // format check and not as a mix of formats.
    fs::remove(m_root / "QARIN/INDEX.XML");
    ComponentDriver driver(target, std::make_shared<DiscComponentVolume>(target));
    try {
        driver.begin(meta(1, 100));
        ADD_FAILURE();
    } catch (const ComponentDriverException& e) {
        EXPECT_EQ(e.code(), kDrvFormatCheck);
    }
}

TEST_F(DriverOnVolume, UnfinishedComponentIsRemovedWhenTheDriverGoes) {
    {
        // The metadata promises 100 frames, 20 arrive (76800 of 384000 bytes) and end() is not
        // called, so the folder has to go when this scope destroys the driver.
        ComponentDriver driver(target, std::make_shared<DiscComponentVolume>(target));
        driver.begin(meta(6, 100));
        std::vector<std::uint8_t> samples(3840 * 20, 1);
        driver.put(samples.data(), static_cast<std::uint32_t>(samples.size()));
        EXPECT_TRUE(fs::exists(m_root / "QARIN/CMPTR/~P0002"));
    }
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/~P0002"));
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/P0002"));
}

TEST_F(DriverOnVolume, TargetNamesAreResolvedAgainstTheIndex) {
    struct Case {
        std::uint32_t mode;
        const wchar_t* name;
        std::uint32_t status;
    };
    // Modes 0 and 3 are refused with a name that mode 1 accepts, so there the mode decides; the
    // 0x86000003 rows pair an accepted mode with an unusable name. P0001 is free because the index
    // lists no component yet.
    const Case cases[] = {
        {0, L"P0001", 0x86000006}, {3, L"P0001", 0x86000006}, {1, L"X0001", 0x86000003},
        {1, L"P0000", 0x86000003}, {1, L"", 0x86000003},      {1, L"P0001", 0},
        {2, L"my sound", 0},
    };
    for (const Case& c : cases) {
        _Component_Param p{};
        p.namingMode = c.mode;
        try {
            ComponentWriter::create(wroot(), c.name, p);
            EXPECT_EQ(c.status, 0u) << c.mode << " " << std::string(c.name, c.name + std::wcslen(c.name));
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), c.status);
            EXPECT_STREQ(e.what(), "OComponent error.");
        }
    }
    // Once the index lists component 1, the name that was accepted above is refused as taken.
    std::string index = toctest::index("", "", toctest::component(1));
    std::ofstream(m_root / "QARIN/INDEX.XML") << index;
    _Component_Param p{};
    p.namingMode = 1;
    try {
        ComponentWriter::create(wroot(), L"P0001", p);
        ADD_FAILURE();
    } catch (const NorlWriterException& e) {
        EXPECT_EQ(e.code(), 0x8600000Bu);
    }
}

}  // namespace
