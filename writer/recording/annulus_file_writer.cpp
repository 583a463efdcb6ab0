/*
 * Collects one file's header, body and footer in memory and tells a manager when each piece is
 * ready. Body data goes through a ring of buffers: reserveBody and commitBody fill the buffer at
 * the write index, while setAnnulusCut sets where each buffer ends, possibly ahead of the writing.
 * Once a buffer is full up to its cut, bytes beyond it move to the next buffer, the write index
 * advances and the manager is notified. copyOut then takes the annulus out and empties its buffer
 * for reuse. State is guarded by m_lock, which is released around the manager's notices.
 */
#include "writer/recording/annulus_file_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include "platform/win32/wide_format.h"

namespace AnnulusFileIO {

namespace {

constexpr const char* kSource = "AnnulusFileWriterImpl.cpp";

// The lines that name each check in the manager's status.
enum : std::int32_t {
    kLineHeaderObtained = 160, kLineHeaderNotObtained = 219, kLineHeaderNotice = 236,
    kLineReservationOutstanding = 261, kLineBufferFull = 272, kLineReservationTooLarge = 280,
    kLineNothingReserved = 318, kLineAnnulusNotice = 354, kLineNextBufferBusy = 372, kLineCancelNothing = 431,
    kLineCutBelowLast = 468, kLineCutAlreadySet = 479, kLineCutTooLong = 490, kLineCutNotice = 537,
    kLineNoFooter = 554, kLineFooterObtained = 562, kLineFooterDelivered = 570, kLineNoFooterComplete = 613,
    kLineFooterNotObtained = 621, kLineFooterNotice = 638,
};

// Holds the writer's lock for one operation; the notices are sent after an early unlock.
class Hold {
public:
    explicit Hold(Util::CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~Hold() { unlock(); }
    // May be called before the destructor, which then does not unlock a second time.
    void unlock() {
        if (m_held) m_lock.unlock();
        m_held = false;
    }

private:
    Util::CriticalSection& m_lock;
    bool m_held = true;
};

}  // namespace

AnnulusFileWriterImpl::AnnulusFileWriterImpl(std::uint64_t bodyCapacity) {
    for (auto& buffer : m_body) buffer.setSize(bodyCapacity);
}

AnnulusFileWriterImpl::~AnnulusFileWriterImpl() = default;

// Callers usually hold m_lock already, so the lock must allow the same thread to enter again.
// Unlike the notices, setError runs under it.
std::uint32_t AnnulusFileWriterImpl::fail(std::uint32_t code, std::int32_t line) {
    m_lock.lock();
    if (m_manager) m_manager->setError(code, kSource, line);
    m_status.lastError = code;
    m_lock.unlock();
    return code;
}

void AnnulusFileWriterImpl::attach(WriteManagerBase* manager, std::int32_t slot) {
    Hold hold(m_lock);
    m_manager = manager;
    m_slot = slot;
}

// Starts a new file: cut positions count from 0 again and the next copyOut carries the header. The
// manager, the slot and the warm and shared memory flags are left as they are.
std::uint32_t AnnulusFileWriterImpl::reset() {
    Hold hold(m_lock);
    m_headerObtained = m_headerDelivered = false;
    m_footerObtained = false;
    m_footerDelivered[0] = m_footerDelivered[1] = 0;
    m_writeIndex = m_cutIndex = 0;
    m_firstAnnulus = true;
    m_noReservation = true;
    m_lastCut = 0;
    m_rotationCount = 1;
    m_annulusSerial = 1;
    for (auto& buffer : m_body) buffer.reset();
    return kFileWriterOk;
}

// The caller must hold m_lock.
bool AnnulusFileWriterImpl::anyBodyData() const {
    return std::any_of(m_body.begin(), m_body.end(), [](const Buffer& b) { return b.usedLength() > 0; });
}

std::uint32_t AnnulusFileWriterImpl::checkFinished() {
    Hold hold(m_lock);
    // One code stands for body data left, an undelivered header or an undelivered footer; the
    // footer counts only for writers that have one.
    if (anyBodyData() || !m_headerDelivered || (hasFooter() && m_footerDelivered[0] == 0)) return kBodyPending;
    return kFileWriterOk;
}

std::uint32_t AnnulusFileWriterImpl::getHeaderBuffer(std::uint64_t size, std::uint8_t*& out) {
    Hold hold(m_lock);
    if (m_headerObtained) return fail(kAlreadyObtained, kLineHeaderObtained);
    m_header.setSize(size);
    out = m_header.getData();
    m_headerObtained = true;
    return kFileWriterOk;
}

std::uint32_t AnnulusFileWriterImpl::completeHeader() {
    Hold hold(m_lock);
    if (!m_headerObtained) return fail(kNothingToComplete, kLineHeaderNotObtained);
    HeaderData header;
    header.buffer = m_header.getData();
    header.size = m_header.getSize();
    // Set before the lock is released, so a manager that calls checkFinished from within the
    // notice sees the header as delivered.
    m_headerDelivered = true;
    hold.unlock();
    if (!m_manager) return kFileWriterOk;
    const std::uint32_t rc = m_manager->notifyHeaderComplete(header, m_slot);
    return rc == kFileWriterOk ? rc : fail(rc, kLineHeaderNotice);
}

std::uint32_t AnnulusFileWriterImpl::reserveBody(std::uint64_t size, std::uint8_t*& out) {
    Hold hold(m_lock);
    if (!m_noReservation) return fail(kReservationOutstanding, kLineReservationOutstanding);
    Buffer& buffer = m_body[m_writeIndex];
    if (buffer.isFull()) return fail(kBodyBufferBusy, kLineBufferFull);
    // Must come before the address is taken, since it may swap the buffer's memory for another's.
    useWarmMemory(m_writeIndex);
    if (!buffer.reserve(size)) return fail(kReservationTooLarge, kLineReservationTooLarge);
    out = buffer.writeAddress();
    m_noReservation = false;
    return kFileWriterOk;
}

// Entered with m_lock held once. The lock is dropped for the notice, so the manager may call back,
// for example into copyOut, and is taken again for the caller's Hold. State may have changed in
// between.
std::uint32_t AnnulusFileWriterImpl::handOnIfFull(Buffer& buffer, std::int32_t line) {
    if (!buffer.isFull()) return kFileWriterOk;
    const std::uint32_t rc = rotateBodyBuffer(buffer);
    if (rc != kFileWriterOk) return rc;
    m_lock.unlock();
    const std::uint32_t notice = m_manager ? m_manager->notifyAnnulusComplete(this) : kFileWriterOk;
    m_lock.lock();
    return notice == kFileWriterOk ? notice : fail(notice, line);
}

std::uint32_t AnnulusFileWriterImpl::commitBody() {
    Hold hold(m_lock);
    if (m_noReservation) return fail(kNothingToComplete, kLineNothingReserved);
    Buffer& buffer = m_body[m_writeIndex];
    buffer.commit();
    // Cleared before the hand-on, during which the lock is open and a new reservation may arrive.
    // The commit stands even if the hand-on returns an error.
    m_noReservation = true;
    return handOnIfFull(buffer, kLineAnnulusNotice);
}

std::uint32_t AnnulusFileWriterImpl::cancelBodyReservation() {
    Hold hold(m_lock);
    if (m_noReservation) return fail(kNothingToComplete, kLineCancelNothing);
    m_body[m_writeIndex].cancelReservation();
    m_noReservation = true;
    return kFileWriterOk;
}

std::uint32_t AnnulusFileWriterImpl::setAnnulusCut(std::uint64_t position, std::int32_t& serial) {
    Hold hold(m_lock);
    if (position < m_lastCut) return fail(kBadCut, kLineCutBelowLast);
    Buffer& buffer = m_body[m_cutIndex];
    if (buffer.cutSet()) return fail(kBodyBufferBusy, kLineCutAlreadySet);
    // Positions count from the start of the body, limits from the start of a buffer: with the last
    // cut at 1000, position 1600 gives a limit of 600. A position equal to the last cut passes the
    // check above and asks for a limit of 0.
    if (!buffer.setLimit(position - m_lastCut)) return fail(kBadCut, kLineCutTooLong);
    m_lastCut = position;
    serial = m_annulusSerial++;
    // The buffer being written may already hold enough to be full under the new cut, so it is
    // handed on now. A cut for a later buffer waits until commitBody fills it.
    const bool current = m_cutIndex == m_writeIndex;
    m_cutIndex = (m_cutIndex + 1) % kBodyBuffers;
    return current ? handOnIfFull(buffer, kLineCutNotice) : kFileWriterOk;
}

std::uint32_t AnnulusFileWriterImpl::getFooterBuffer(std::uint64_t size, std::uint8_t*& out) {
    Hold hold(m_lock);
    if (!hasFooter()) return fail(kNoFooter, kLineNoFooter);
    if (m_footerObtained) return fail(kAlreadyObtained, kLineFooterObtained);
    if (m_footerDelivered[0] != 0) return fail(kFooterDelivered, kLineFooterDelivered);
    m_footer.setSize(size);
    out = m_footer.getData();
    m_footerObtained = true;
    // Pending body data is reported without recording an error; the footer buffer has been handed
    // out all the same.
    return anyBodyData() ? kBodyPendingAtFooter : kFileWriterOk;
}

std::uint32_t AnnulusFileWriterImpl::completeFooter() {
    Hold hold(m_lock);
    if (!hasFooter()) return fail(kNoFooter, kLineNoFooterComplete);
    if (!m_footerObtained) return fail(kNothingToComplete, kLineFooterNotObtained);
    FooterData footer;
    footer.buffer = m_footer.getData();
    footer.size = m_footer.getSize();
    m_footerDelivered[0] = m_footerDelivered[1] = 1;
    hold.unlock();
    if (!m_manager) return kFileWriterOk;
    const std::uint32_t rc = m_manager->notifyFooterComplete(footer, m_slot);
    return rc == kFileWriterOk ? rc : fail(rc, kLineFooterNotice);
}

std::uint32_t AnnulusFileWriterImpl::getStatus(FileWriterStatus& out) {
    Hold hold(m_lock);
    m_status.fileNumber = static_cast<std::uint8_t>(getFileNumber());
    out = m_status;
    return kFileWriterOk;
}

void AnnulusFileWriterImpl::advanceWriteIndex() {
    m_writeIndex = (m_writeIndex + 1) % kBodyBuffers;
    ++m_rotationCount;
}

std::uint32_t AnnulusFileWriterImpl::rotateBodyBuffer(Buffer& buffer) {
    if (buffer.isFull()) {
        const int nextIndex = (m_writeIndex + 1) % kBodyBuffers;
        Buffer& next = m_body[nextIndex];
        // Checked before anything moves, so on failure the data and the write index stay as they
        // were.
        if (next.hasData()) return fail(kBodyBufferBusy, kLineNextBufferBusy);
        const auto overflow = buffer.getOverflow();
        // Bytes past the cut open the next annulus: with a cut at 600 and 650 bytes written, 50
        // move on. This has to happen before the notice, since copyOut resets the full buffer.
        if (overflow.length != 0) {
            useWarmMemory(nextIndex);
            next.append(overflow.address, overflow.length);
        }
    }
    advanceWriteIndex();
    return kFileWriterOk;
}

bool AnnulusFileWriterImpl::isBodyFull(int index) {
    Hold hold(m_lock);
    return m_body[index].isFull();
}

// Sharing also turns off the swapping in useWarmMemory.
void AnnulusFileWriterImpl::shareBodyMemory() {
    Hold hold(m_lock);
    for (std::size_t i = 1; i < m_body.size(); ++i) m_body[i].shareMemoryOf(m_body[0]);
    m_sharedBody = true;
}

// Lets an empty buffer that has not been used yet take over memory from an empty one that has, and
// the warm flags move with the memory. If buffer 0 is drained when writing reaches buffer 1, they
// swap. Only without such a partner does the index start on its own memory. The caller holds
// m_lock.
void AnnulusFileWriterImpl::useWarmMemory(int index) {
    if (m_sharedBody || m_warm[index] || m_body[index].hasData()) return;
    for (int other = 0; other < kBodyBuffers; ++other) {
        if (other == index || !m_warm[other] || m_body[other].hasData()) continue;
        m_body[index].swapMemory(m_body[other]);
        std::swap(m_warm[index], m_warm[other]);
        return;
    }
    m_warm[index] = true;
}

void AnnulusFileWriterImpl::copyOut(AnnulusData::Slot& slot, int index) {
    Hold hold(m_lock);
    Buffer& buffer = m_body[index];
    const std::uint64_t n = buffer.cutLength();
    if (n > 0) {
        // A borrowed slot is pointed at the buffer's memory instead of getting a copy, so its
        // bytes last only until that memory is written again.
        if (slot.memory.isBorrowed()) {
            slot.memory.setData(buffer.memory());
            slot.length = n;
        } else {
            // A cut never exceeds the body capacity, which no slot is smaller than.
            slot.length = std::min(n, slot.memory.getSize());
            std::memcpy(slot.memory.getData(), buffer.memory(), static_cast<std::size_t>(slot.length));
        }
        m_lastAnnulusSize = static_cast<std::uint32_t>(slot.length);
    } else {
        // A reused record must not carry the previous annulus's length.
        slot.length = 0;
    }
    // Outside the length test, so the first record after a reset announces the header even when
    // its annulus is empty.
    if (m_firstAnnulus) {
        slot.headerPresent = 1;
        slot.headerSize = m_header.getSize();
        m_firstAnnulus = false;
    } else {
        slot.headerPresent = 0;
        slot.headerSize = 0;
    }
    slot.fileKind = getFileKind();
    // Comes last because the length and memory are read above; an emptied buffer is what lets
    // rotateBodyBuffer move on to it.
    buffer.reset();
}

std::uint32_t AnnulusFileWriterImpl::lastAnnulusSize() {
    Hold hold(m_lock);
    return m_lastAnnulusSize;
}

// The channel is padded to two digits: 3 gives A03.MXF.
std::wstring AudioFileWriterImpl::getFileName() { return win32::formatWide(L"A%02d.MXF", m_channel); }

}  // namespace AnnulusFileIO
