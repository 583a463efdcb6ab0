#pragma once
// The clip's MXF files on its volume, as the write manager hands them on. Each annulus goes into
// the free-space manager's areas in writing order, every file getting the blocks it grows by;
// once the volume cannot take the next annulus, the clip keeps the annuli before it.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "writer/recording/annulus_write_manager.h"
#include "writer/volume/usb_manager.h"

namespace NorlWriter {

// No area of the volume can take one annulus of the clip.
inline constexpr std::uint32_t kVolumeNoSpace = 0x82000002;

class VolumeSink : public AnnulusFileIO::AnnulusSink {
public:
    // Null, with code set, when the volume's free space cannot be read (0x81000006) or holds no
    // area for one annulus (kVolumeNoSpace). tesk: the clip is recorded in the TESK format.
    static std::unique_ptr<VolumeSink> open(const std::string& root, const std::wstring& clipId, bool tesk,
                                            std::uint32_t& code);
    ~VolumeSink() override;

    void beginAnnulus() override;
    void header(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) override;
    void body(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t headerSize) override;
    void footer(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) override;

    // A clip cut for size keeps the first bytes of a file's body; what the writer already put
    // behind them goes when the files are closed.
    void cut(std::int32_t slot, std::uint64_t bodyBytes);
    // Puts bytes over the file's body from the body offset on, where the file already has them.
    void overwriteBody(std::int32_t slot, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t size);
    // The annuli the volume holds once it was full; -1 while it takes every one.
    std::int32_t annuliKept();
    // The code of the first file that could not be made, placed or written (0: none): then the
    // clip's files are left as they are for the repair.
    std::uint32_t failure();
    // Puts the files on the medium and closes them; the failure's code, 0 when all went well.
    std::uint32_t close();

private:
    struct File;
    VolumeSink(std::string root, std::wstring clipId, std::shared_ptr<AnnulusFileIO::USBManagerRE> space,
               std::int64_t annulusBlocks);
    File* file(std::int32_t slot);
    bool place(File& f, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t size);
    bool allocate(File& f, std::uint64_t length);
    std::int64_t annulusNeed() const;
    bool usableArea(std::int64_t blocks);
    void becomeFull();
    void fail(std::uint32_t code);
    // Tests stop the process at these steps (the replacement steps' hook).
    void killPoint(const char* step);
    void killPointOnce(bool& passed, const char* step);

    std::string m_root;
    std::wstring m_clipId;
    std::shared_ptr<AnnulusFileIO::USBManagerRE> m_space;
    std::size_t m_area = 0;  // the free-space manager's current area
    std::int64_t m_annulusBlocks;
    std::mutex m_lock;  // the write manager writes, the engine cuts and closes
    std::array<std::unique_ptr<File>, AnnulusFileIO::kAnnulusSlots> m_files;
    std::int32_t m_annulus = -1;  // the annulus being placed
    bool m_annulusStarted = false;
    bool m_footersStarted = false, m_headersStarted = false;
    std::int32_t m_kept = -1;
    std::uint32_t m_failure = 0;
};

}  // namespace NorlWriter
