/*
 * Gives each slot of an annulus record its capacity and keeps the record's in-use mark, which is
 * tested, set and cleared under the lock so that two threads cannot take the same record.
 */
#include "writer/recording/annulus_records.h"

namespace AnnulusFileIO {

std::uint64_t annulusSlotCapacity(int slot) {
    if (slot == kComponentSlot) return kComponentSlotCapacity;
    if (slot == kRTMetaSlot) return kRTMetaBodyCapacity;
    if (slot == kVideoSlot) return kVideoBodyCapacity;
    return kAudioBodyCapacity;
}

AnnulusData::AnnulusData(bool ownSlotMemory) {
    for (int i = 0; i < kAnnulusSlots; ++i) {
        if (ownSlotMemory) m_slots[i].memory.setSize(annulusSlotCapacity(i));
        else m_slots[i].memory.setBorrowed(true);
    }
}

bool AnnulusData::tryAcquire() {
    m_lock.lock();
    const bool free = m_inUse == 0;
    if (free) m_inUse = 1;
    m_lock.unlock();
    return free;
}

bool AnnulusData::inUse() {
    m_lock.lock();
    const bool used = m_inUse != 0;
    m_lock.unlock();
    return used;
}

void AnnulusData::release() {
    m_lock.lock();
    m_inUse = 0;
    // Memory and fileKind stay as they are; lengths and marks must not carry over to the next
    // annulus.
    for (auto& s : m_slots) {
        s.length = 0;
        s.headerPresent = 0;
        s.headerSize = 0;
        s.present = 0;
    }
    m_lock.unlock();
}

}  // namespace AnnulusFileIO
