/*
 * Puts the component's file on the volume: the file writer reports finished annuli, footer and
 * header here, and each is written through writeAt() before its request goes on to the
 * WriterComponent. setup() has to succeed before createComponentFileWriter(), because the file
 * writer is built with the annulus size found there. Body annuli follow the room left for the
 * header, the footer follows the body, and the header goes to offset 0. A code in m_lastError
 * stops further writing and is what closeFile() returns.
 */
#include "writer/component/comp_write_manager.h"

#include <algorithm>

#include "platform/discfs/discfs.h"
#include "writer/base/NorlLogger.h"
#include "writer/component/comp_driver.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/zyma_volume.h"

namespace AnnulusFileIO {

namespace {

constexpr std::uint64_t kBlockBytes = 2048;
constexpr std::uint32_t kNoFreeRecord = 0x8200000E;

std::string narrow(const std::wstring& text) { return nativePath(text); }

// The allocation the component writer was last given, for the whole process.
struct LastAllocation {
    FreeBlockArea area;
    bool filled = false;
};
LastAllocation& lastAllocation() {
    // Made on the first call and shared by all writers in the process.
    static LastAllocation a;
    return a;
}

}  // namespace

// ---- ComponentFileWriter

std::uint32_t ComponentFileWriter::rotateBodyBuffer(Buffer&) {
    // The component's cuts fall on annulus ends, so nothing spills into the next buffer.
    advanceWriteIndex();
    return kFileWriterOk;
}

std::uint32_t ComponentFileWriter::reset() {
    // The manager's folder already ends in a slash, so prefix P0001 gives the file name
    // P0001A01.MXF. writeAt() builds the same name on its own, so the two must be changed
    // together.
    m_fullName = m_manager ? m_manager->getFolderPath() + m_manager->getFileNamePrefix() + "A01.MXF" : std::string();
    return kFileWriterOk;
}

// ---- WriterComponent

WriterComponent::~WriterComponent() { releaseKeptController(); }

std::uint32_t WriterComponent::initialize(const std::string& folder, const std::string& lastClip, std::int32_t clipType,
                                          std::uint64_t& annulusBytes) {
    auto volume = std::make_shared<ZYMAVolume>();
    std::uint32_t rc = 0;
    if (!volume->openVolume(folder.c_str())) {
        rc = kComponentFileFailed;
    } else {
        m_volume = volume;
        createUSBManager(kWriteComponent);
        AnnulusParam params;
        USBManager::getDefaultParam(params, kWriteComponent, clipType, false);
        rc = m_freeSpace->initialize(params, folder, lastClip);
        // maxAnnulusSize counts blocks of 2048 bytes: 4096 blocks make 8388608 bytes. It is passed
        // out even when rc is not 0, so the caller has to look at rc first.
        annulusBytes = static_cast<std::uint64_t>(params.maxAnnulusSize) * kBlockBytes;
    }
    if (rc != 0)
        NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"WriterComponent.cpp", L"WriterComponent::initialize",
                             __LINE__, L"## readUSB() error = 0x%08X", rc);
    return rc;
}

std::uint32_t WriterComponent::getBlockFromBytes(std::uint64_t bytes, FreeBlockArea& allocation, bool& flag, bool report) {
    const std::uint32_t rc = WriterBase::getBlockFromBytes(bytes, allocation, flag, report);
    if (rc != 0) {
        NorlLogger::logWrite(1, NorlLogger::LOG_INFO, false, L"WriterComponent.cpp", L"WriterComponent::getBlockFromBytes",
                             __LINE__, L"ERROR : getBlockFromBytes result=0x%08X", rc);
        return rc;
    }
    // Reached only on success, so a failed request leaves the remembered allocation as it was.
    LastAllocation& last = lastAllocation();
    last.area = allocation;
    // Raises flag for the first successful allocation in the process; later ones keep the value
    // the base class gave it.
    if (!last.filled) {
        flag = true;
        last.filled = true;
    }
    return 0;
}

// ---- ComponentWriteManager

ComponentWriteManager::ComponentWriteManager() : m_writer(std::make_shared<WriterComponent>()) {
    m_writer->setWriteManager(this);
    for (auto& record : m_body) record = std::make_shared<AnnulusData>(false);
}

ComponentWriteManager::~ComponentWriteManager() {
    // The writer was given a pointer to this manager, so its kept controller is released while the
    // manager's members still exist. A file left open because closeFile() did not run is closed
    // here, and its result is dropped.
    m_writer->releaseKeptController();
    m_file.reset();
    if (m_out) m_out->doCloseFile();
}

std::uint32_t ComponentWriteManager::setup(const ComponentWriteParams& p) {
    // The component's folder lies under the CMPTR base, not the clip folder the space is read for.
    std::wstring base = p.basePath;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    // The closing slash is part of m_folder, since the file name is joined straight onto it.
    m_folder = narrow(base + makeWritingName(L"", p.componentId)) + "/";
    m_prefix = narrow(p.componentId);
    std::uint64_t annulus = 0;
    const std::uint32_t rc = m_writer->initialize(narrow(p.folderPath), narrow(p.lastClipId), p.clipType, annulus);
    // A failed setup leaves the earlier size in place.
    if (rc == 0) m_annulusSize = annulus;
    return rc;
}

std::shared_ptr<ComponentFileWriter> ComponentWriteManager::createComponentFileWriter() {
    m_file = std::make_shared<ComponentFileWriter>(m_annulusSize);
    m_file->attach(this, kComponentSlot);
    return m_file;
}

std::uint64_t ComponentWriteManager::getRemainBytes() {
    USBManager* space = m_writer->freeSpace();
    // With no free-space manager, or with the USBManagerRE kind, the answer is the largest signed
    // 64-bit value, which stands for no limit.
    if (!space || dynamic_cast<USBManagerRE*>(space)) return 0x7FFFFFFFFFFFFFFFull;
    const std::int64_t blocks = space->getRemainingSize();
    return static_cast<std::uint64_t>(USBManager::blocksToBytes(blocks));
}

std::uint32_t ComponentWriteManager::closeFile() {
    // With no file open, a second close included, the stored code is returned again.
    if (!m_out) return m_lastError;
    const bool closed = m_out->doCloseFile();
    // Read before the reset, which destroys the object that holds it.
    const std::uint32_t error = m_out->errorCode();
    m_out.reset();
    // An earlier write error is kept over the close error, and a failed close without a code of
    // its own still gives a non-zero result.
    if (!closed && m_lastError == 0) m_lastError = error ? error : kComponentFileFailed;
    return m_lastError;
}

// Replaces whatever code is stored, while the writes below set one only when there is none.
void ComponentWriteManager::setError(std::uint32_t code, const char*, std::int32_t) { m_lastError = code; }

std::uint32_t ComponentWriteManager::writeAt(std::uint64_t offset, const std::uint8_t* data, std::uint64_t size) {
    if (size == 0) return 0;
    // The file is created by the first write that has bytes. If that fails, m_out is dropped so
    // that closeFile() does not try to close it.
    if (!m_out) {
        m_out = std::make_unique<ZYMAFile>(0);
        if (!m_out->createFile(widePath(m_folder + m_prefix + "A01.MXF"))) {
            const std::uint32_t error = m_out->errorCode();
            m_out.reset();
            return error ? error : kComponentFileFailed;
        }
    }
    // writeFile() gets done by reference, and a count other than size is a failure even when the
    // call itself reports success.
    std::uint64_t done = size;
    if (!m_out->seek(offset) || !m_out->writeFile(data, done, false) || done != size) {
        // The volume holds no room for the bytes: the component's own disc-full code.
        if (m_out->errorCode() == discfs::kErrorDiskFull) return NorlWriter::kDrvDiscFull;
        return m_out->errorCode() ? m_out->errorCode() : kComponentFileFailed;
    }
    // The header is written at offset 0 after the rest, so the maximum keeps this from falling
    // back.
    m_fileEnd = std::max(m_fileEnd, offset + size);
    return 0;
}

std::uint32_t ComponentWriteManager::notifyAnnulusComplete(AnnulusFileWriterImpl* fileWriter) {
    AnnulusData* record = nullptr;
    for (auto& r : m_body)
        if (r->tryAcquire()) {
            record = r.get();
            break;
        }
    if (!record || !fileWriter) return kNoFreeRecord;
    AnnulusData::Slot& slot = record->slot(0);
    fileWriter->copyOut(slot, m_annulusIndex);
    slot.present = 1;
    // Leaves room for a header that is written later: with a header of 65536 bytes the first
    // annulus goes to offset 65536, and after 8388608 bytes the next one starts at 8454144.
    if (slot.headerPresent) {
        m_headerArea = slot.headerSize;
        m_bodyEnd = std::max(m_bodyEnd, m_headerArea);
    }
    if (m_lastError == 0) {
        if (const std::uint32_t rc = writeAt(m_bodyEnd, slot.memory.getData(), slot.length)) m_lastError = rc;
    }
    // Moves on even when the write failed or was skipped.
    m_bodyEnd += slot.length;
    m_writer->handleAnnulusRequest(new ThreadMsgAnnulusWriteReq(record));
    // Steps round the file writer's ring of body buffers, so the next copyOut() reads the buffer
    // that is completed next.
    m_annulusIndex = (m_annulusIndex + 1) % AnnulusFileWriterImpl::kBodyBuffers;
    return m_lastError;
}

std::uint32_t ComponentWriteManager::notifyHeaderComplete(const HeaderData& header, std::int32_t) {
    // Copied into a member because the request below is given its address.
    m_header.type = header.type;
    m_header.buffer = header.buffer;
    m_header.size = header.size;
    m_headerArea = std::max(m_headerArea, header.size);
    if (m_lastError == 0) {
        if (const std::uint32_t rc = writeAt(0, header.buffer, header.size)) m_lastError = rc;
    }
    m_writer->handleHeaderRequest(new ThreadMsgHeaderWriteReq({&m_header}));
    return m_lastError;
}

std::uint32_t ComponentWriteManager::notifyFooterComplete(const FooterData& footer, std::int32_t) {
    m_footer.type = footer.type;
    m_footer.buffer = footer.buffer;
    m_footer.size = footer.size;
    if (m_lastError == 0) {
        // The maximum keeps the footer clear of the header's room if the body ends below it.
        if (const std::uint32_t rc = writeAt(std::max(m_bodyEnd, m_headerArea), footer.buffer, footer.size))
            m_lastError = rc;
    }
    m_writer->handleFooterRequest(new ThreadMsgFooterWriteReq({&m_footer}));
    return m_lastError;
}

}  // namespace AnnulusFileIO
