/*
 * Opens a volume folder and answers control calls and queries from the state kept for that root.
 * Volume::open hands the new Volume the trimmed root and the state's generation; its other methods
 * compare that generation with the current one first and answer kErrorMediaChanged once they
 * differ. Opening and control codes work inside an updateState callback, where volumeControl
 * changes or reads the state in place, while the two information queries work on a copy from
 * readState. An injected fault ends a call before its own work is done.
 */
#include <sys/stat.h>
#include <cstring>
#include "platform/discfs/control_codes.h"
#include "platform/discfs/discfs.h"

namespace discfs {

namespace {

// Drops trailing slashes, so "/vol//" becomes "/vol"; the size test keeps "/" itself from becoming
// empty.
std::string normalRoot(const std::string& root) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

// Sets count bits from start, lowest bit of a byte first: single bits up to a byte boundary, whole
// bytes at once, then the rest. Start 5, count 14 ends before bit 19: bits 5 to 7 make byte 0
// 0xE0, byte 1 becomes 0xFF, and bits 16 to 18 make byte 2 0x07. A count of 0 sets nothing. The
// length of the buffer is not known here, so the run must fit it.
void setBits(std::uint8_t* bits, std::uint32_t start, std::uint32_t count) {
    std::uint64_t n = start;
    // Summed in 64 bits, as start plus count can pass the 32-bit range.
    const std::uint64_t end = std::uint64_t{start} + count;
    for (; n < end && (n % 8) != 0; ++n) bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
    if (end - n >= 8) {
        const std::uint64_t whole = (end - n) / 8;
        std::memset(bits + n / 8, 0xFF, static_cast<std::size_t>(whole));
        n += whole * 8;
    }
    for (; n < end; ++n) bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
}

// Copies the bytes, so the input needs no alignment; bytes after the fourth are ignored, and value
// is left alone on an error.
std::uint32_t readU32(const void* in, std::uint32_t inSize, std::uint32_t& value) {
    if (!in || inSize < 4) return kErrorInvalidParameter;
    std::memcpy(&value, in, 4);
    return 0;
}

// Answers a head followed by one bit per block of the zone the input names, set where one of the
// runs covers the block. A buffer that is too small is left untouched and returned keeps its
// value, so the size needed is not told.
std::uint32_t bitmap(const State& s, const std::vector<Area>& runs, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t& returned) {
    std::uint32_t zoneId = 0;
    if (const std::uint32_t error = readU32(in, inSize, zoneId)) return error;
    const Zone* zone = nullptr;
    for (const Zone& z : s.zones)
        if (z.id == zoneId) zone = &z;
    if (!zone) return kErrorInvalidParameter;
    const std::uint32_t bytes = bitmapBytes(zone->blocks);
    const std::uint64_t need = sizeof(ZYMA_SPACE_BITMAP_HEAD) + std::uint64_t{bytes};
    if (!out || outSize < need) return kErrorInsufficientBuffer;
    auto* head = static_cast<std::uint8_t*>(out);
    // The runs only set bits, so the map must start cleared; bytes of the buffer beyond need stay
    // as they were.
    std::memset(head, 0, static_cast<std::size_t>(need));
    const ZYMA_SPACE_BITMAP_HEAD h{zone->id, zone->blocks, 0};
    std::memcpy(head, &h, sizeof h);
    for (const Area& a : runs)
        if (a.zone == zone->id) setBits(head + sizeof h, a.start, a.count);
    returned = static_cast<std::uint32_t>(need);
    return 0;
}

std::uint32_t volumeControl(State& s, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                            std::uint32_t outSize, std::uint32_t& returned) {
    std::uint32_t value = 0;
    switch (code) {
    case ZYMACTL_ENTER_PRIVILEGED_MODE:
    case ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED:
        ++s.privilegedCount;
        // The latest enter decides the flag, and it stays until the last exit: after a plain
        // enter, a shared one and one exit, the count is 1 and the flag still true.
        s.privilegedShared = code == ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED;
        return 0;
    case ZYMACTL_EXIT_PRIVILEGED_MODE:
        // An exit without an enter is refused, which keeps the count from going below zero.
        if (s.privilegedCount == 0) return kErrorInvalidFunction;
        if (--s.privilegedCount == 0) s.privilegedShared = false;
        return 0;
    case ZYMACTL_RESERVE_FILE_CREATION: {
        std::int32_t counts[2];
        if (!in || inSize < 8) return kErrorInvalidParameter;
        std::memcpy(counts, in, 8);
        // Both counts are checked before either is added, so a refused request reserves nothing.
        if (counts[0] < 0 || counts[1] < 0) return kErrorInvalidParameter;
        s.reservedFiles += static_cast<std::uint64_t>(counts[0]);
        s.reservedDirectories += static_cast<std::uint64_t>(counts[1]);
        return 0;
    }
    case ZYMACTL_MARK_VOLUME_ISOLATED:
        s.isolated = true;
        return 0;
    case ZYMACTL_CLEAR_VOLUME_ISOLATED:
        s.isolated = false;
        return 0;
    case ZYMACTL_MARK_VOLUME_DIRTY:
        // Read before the state is touched: without a value the volume is not marked dirty. Only
        // the low byte is kept, so 0x1FF gives policy 0xFF.
        if (const std::uint32_t error = readU32(in, inSize, value)) return error;
        s.dirty = true;
        s.dirtyPolicy = static_cast<std::uint8_t>(value & 0xFF);
        return 0;
    case ZYMACTL_SET_VOLUME_FS_VERSION:
        if (const std::uint32_t error = readU32(in, inSize, value)) return error;
        s.fsVersion = static_cast<std::uint8_t>(value & 0xFF);
        return 0;
    case ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER:
        ++s.writeRotationCounter;
        return 0;
    case ZYMACTL_GET_VOLUME_ZONE_INFORMATION: {
        if (!out || outSize < sizeof(MY_ZYMA_ZONE_INFORMATION_BUFFER)) return kErrorInsufficientBuffer;
        MY_ZYMA_ZONE_INFORMATION_BUFFER info{};
        info.TotalZoneCount = static_cast<std::uint32_t>(s.zones.size());
        // The total counts all zones but only the first three are listed: five zones give a total
        // of 5 and three entries. With fewer, the unused entries stay zero.
        for (std::size_t i = 0; i < s.zones.size() && i < 3; ++i) info.Zones[i] = {s.zones[i].id, s.zones[i].blocks};
        std::memcpy(out, &info, sizeof info);
        returned = sizeof info;
        return 0;
    }
    case ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP:
        return bitmap(s, s.freeRuns, in, inSize, out, outSize, returned);
    case ZYMACTL_GET_DEFECTED_SPACE_BITMAP:
        return bitmap(s, s.defects, in, inSize, out, outSize, returned);
    // The file allocation codes that controlName knows end here too, after their faults have been
    // counted.
    default:
        return kErrorInvalidFunction;
    }
}

}  // namespace

// The text is the key under which control counts a fault; null means the code has none.
const char* controlName(std::uint32_t code) {
    switch (code) {
    case ZYMACTL_ENTER_PRIVILEGED_MODE: return "ZYMACTL_ENTER_PRIVILEGED_MODE";
    case ZYMACTL_EXIT_PRIVILEGED_MODE: return "ZYMACTL_EXIT_PRIVILEGED_MODE";
    case ZYMACTL_RESERVE_FILE_CREATION: return "ZYMACTL_RESERVE_FILE_CREATION";
    case ZYMACTL_MARK_VOLUME_ISOLATED: return "ZYMACTL_MARK_VOLUME_ISOLATED";
    case ZYMACTL_CLEAR_VOLUME_ISOLATED: return "ZYMACTL_CLEAR_VOLUME_ISOLATED";
    case ZYMACTL_MARK_VOLUME_DIRTY: return "ZYMACTL_MARK_VOLUME_DIRTY";
    case ZYMACTL_GET_VOLUME_ZONE_INFORMATION: return "ZYMACTL_GET_VOLUME_ZONE_INFORMATION";
    case ZYMACTL_SET_VOLUME_FS_VERSION: return "ZYMACTL_SET_VOLUME_FS_VERSION";
    case ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED: return "ZYMACTL_ENTER_PRIVILEGED_MODE_SHARED";
    case ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP: return "ZYMACTL_GET_UNALLOCATED_SPACE_BITMAP";
    case ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER: return "ZYMACTL_INCREMENT_WRITE_ROTATION_COUNTER";
    case ZYMACTL_GET_DEFECTED_SPACE_BITMAP: return "ZYMACTL_GET_DEFECTED_SPACE_BITMAP";
    case ZYMACTL_GET_FILE_ALLOCATION: return "ZYMACTL_GET_FILE_ALLOCATION";
    case ZYMACTL_ADD_FILE_ALLOCATION: return "ZYMACTL_ADD_FILE_ALLOCATION";
    case ZYMACTL_REALLOCATE_FILE_RANGE: return "ZYMACTL_REALLOCATE_FILE_RANGE";
    default: return nullptr;
    }
}

std::shared_ptr<Volume> Volume::open(const std::string& root, std::uint32_t& error) {
    error = 0;
    if (root.empty() || root.front() != '/') {
        error = kErrorNotReady;
        return nullptr;
    }
    const std::string r = normalRoot(root);
    nameVolumeRoot(r);
    struct stat st{};
    if (::stat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = kErrorPathNotFound;
        return nullptr;
    }
    std::uint64_t generation = 0;
    // The generation is taken in the same callback that finds the volume mounted, so both come
    // from one state.
    error = updateState(r, [&](State& s) -> std::uint32_t {
        if (const std::uint32_t injected = countFault(s, "open-volume")) return injected;
        if (!s.mounted) return kErrorNotReady;
        generation = s.generation;
        return 0;
    });
    if (error) return nullptr;
    return std::shared_ptr<Volume>(new Volume(r, generation));
}

std::uint32_t Volume::control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                              std::uint32_t outSize, std::uint32_t& returned) {
    // Zeroed first, since only the zone information and bitmap codes set it.
    returned = 0;
    const char* name = controlName(code);
    return updateState(m_root, [&](State& s) -> std::uint32_t {
        if (s.generation != m_generation) return kErrorMediaChanged;
        if (!s.mounted) return kErrorNotReady;
        // A code without a name skips the faults and is left to volumeControl to refuse.
        if (name)
            if (const std::uint32_t injected = countFault(s, name)) return injected;
        return volumeControl(s, code, in, inSize, out, outSize, returned);
    });
}

std::uint32_t Volume::mountInformation(MountRecord& record) {
    State s;
    if (const std::uint32_t error = readState(m_root, s)) return error;
    if (s.generation != m_generation) return kErrorMediaChanged;
    if (!s.mounted) return kErrorNotReady;
    if (const std::uint32_t injected = faultFor(m_root, "mount-information")) return injected;
    record = s.mount;
    // The flag is added to the caller's copy alone; the stored mount record stays as it is, so
    // clearing the isolation needs no change there.
    if (s.isolated) record.volumeStatus |= kVolumeStatusIsolated;
    return 0;
}

// Does not ask whether the volume is mounted; name is written only on success.
std::uint32_t Volume::fileSystemName(std::string& name) {
    State s;
    if (const std::uint32_t error = readState(m_root, s)) return error;
    if (s.generation != m_generation) return kErrorMediaChanged;
    if (const std::uint32_t injected = faultFor(m_root, "volume-information")) return injected;
    name = s.fsName;
    return 0;
}

}  // namespace discfs
