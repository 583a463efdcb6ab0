/*
 * Builds 32-byte basic and 64-byte extended UMIDs and derives one for each body frame through a
 * shared generator. setNode comes first, since it fixes the frame rate code that the later calls
 * pass on. makeBodyUmid needs the constructor with a master; without one it returns m_none.
 */
#include "writer/metafiles/mf_umid_builder.h"

#include <algorithm>
#include <cstring>

#include "writer/hdrftr/mxf_uid_gen.h"
#include "writer/metalib/meta_umid.h"

namespace NorlWriter {

namespace {

constexpr std::uint8_t kMethodByte = 0x23;
constexpr std::uint8_t kBasicLength = 0x13;
constexpr std::uint8_t kExtendedLength = 0x33;

// The length byte counts what follows it: 0x13 is 19, bytes 13 to 31, and 0x33 is 51, bytes 13 to
// 63.
bool formsUmid(const truv::UMID& u) {
    return (u.bytes.size() == 32 && u.bytes[12] == kBasicLength) ||
           (u.bytes.size() == 64 && u.bytes[12] == kExtendedLength);
}

}  // namespace

truv::UMID makeFreshUmid(std::uint32_t kind, std::uint8_t materialType) {
    truv::UMID u;
    u.kind = kind == 1 ? 1 : 0;
    u.bytes.assign(u.kind == 1 ? 64 : 32, 0);
    std::memcpy(u.bytes.data(), kSmpteUmidLabel, sizeof kSmpteUmidLabel);
    u.bytes[10] = materialType;
    u.bytes[11] = kMethodByte;
    u.bytes[12] = u.kind == 1 ? kExtendedLength : kBasicLength;
    std::uint8_t uuid[16] = {};
    mxfUidGenUuid(uuid);
    std::memcpy(u.bytes.data() + 16, uuid, 16);
    return u;
}

// Types 1 to 8 become 2 to 9; anything else, such as 9, gives 0.
std::int32_t toMehfFps(std::int32_t fpsType) { return fpsType >= 1 && fpsType <= 8 ? fpsType + 1 : 0; }

UmidBuilder::UmidBuilder(UmidGenerator& generator) : m_generator(generator) {}

UmidBuilder::UmidBuilder(UmidGenerator& generator, UmidBuilderMaster& master)
    : m_generator(generator),
      m_master(&master),
      m_extended(std::make_unique<truv::UMID>(makeFreshUmid(1, 15))),
      m_basic(std::make_unique<truv::UMID>(makeFreshUmid(0, 15))) {}

std::int32_t UmidBuilder::setNode(const std::uint8_t node[12]) {
    if (m_master) m_fpsCode = toMehfFps(m_master->fpsType());
    m_generator.setUmidNode(node);
    return 0;
}

std::int32_t UmidBuilder::generateMaterialUmid(truv::UMID& target) {
    m_generator.generateBasicUmid(m_fpsCode);
    std::size_t size = target.kind == 1 ? 64 : 32;
    // Only grows the buffer, so a longer one keeps its size.
    if (target.bytes.size() < size) target.bytes.resize(size, 0);
    m_generator.copyBasicUmid(target.bytes.data(), size);
    return 0;
}

// The result refers to m_extended, which the next call overwrites. A source that is not a
// well-formed UMID is itself replaced by the master's basic one.
const truv::UMID& UmidBuilder::makeBodyUmid(truv::UMID& source, std::int64_t framePosition) {
    if (!m_master || !m_extended || !m_basic) return m_none;
    std::int32_t mode = m_master->umidMode() == 2 ? 2 : 1;
    if (framePosition == 0 && mode == 1) m_generator.getUmidSequence(m_master->workBodyUmidSequence());
    if (formsUmid(source)) {
        m_generator.finalizeUmid(m_extended->bytes.data(), source.bytes.data(), framePosition, m_fpsCode, mode);
        return *m_extended;
    }
    const std::uint8_t* work = m_master->workBasicUmid();
    std::copy(work, work + 32, m_basic->bytes.begin());
    source.kind = 0;
    source.bytes = m_basic->bytes;
    // With the length set, the source passes formsUmid on the next call; a zero length stays zero
    // and leads here again.
    if (source.bytes[12] != 0) source.bytes[12] = kBasicLength;
    m_generator.finalizeUmid(m_extended->bytes.data(), source.bytes.data(), framePosition, m_fpsCode, mode);
    std::copy(work, work + 32, m_extended->bytes.begin());
    m_extended->bytes[12] = kExtendedLength;
    return *m_extended;
}

}  // namespace NorlWriter
