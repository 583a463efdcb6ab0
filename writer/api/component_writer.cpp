/*
 * Takes a component's MXF stream in chunks of varying size, checks its layout and passes metadata
 * and body on to a sink. ComponentWriter forwards to ComponentWriterImpl, whose buffer feeds
 * WriteImpl; there a loop collects the bytes the current step needs, and runStep acts on them and
 * sets the next need. The sink gets begin(), then put() for pieces of the body, then end() once
 * the footer has passed. A failure is stored and thrown again by later Write, SetFileSize and
 * Close calls. Close has to come last, as it parses what is still held and refuses a stream
 * without its footer.
 */
#include "writer/api/component_writer.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>

#include "writer/base/NorlLogger.h"
#include "writer/volume/contents_objects.h"
#include "writer/component/comp_driver.h"
#include "writer/hdrftr/mehf_codes.h"
#include "writer/hdrftr/mehf_imp_api.h"
#include "writer/recording/rec_header_footer.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/metafiles/rec_timestamp.h"

namespace NorlWriter {

namespace {

constexpr const wchar_t* kSource = L"ComponentWriterImpl.cpp";
// More header metadata than any recorder writes; a forged count must not make the parser hold
// the whole stream.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;

#define COMP_LOG(kind, level, function, ...) \
    NorlLogger::logWrite(kind, level, false, kSource, function, __LINE__, __VA_ARGS__)

// Byte 7, the registry version, is not compared. Byte 13 is 04 for a footer partition, and byte 14
// is 02 for closed and incomplete or 04 for closed and complete; the open forms 01 and 03 are
// refused.
bool closedFooterKey(const std::uint8_t* k) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    static const std::uint8_t mid[7] = {0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x00};
    if (std::memcmp(k, head, 7) != 0 || std::memcmp(k + 8, mid, 6) != 0 || k[15] != 0x00) return false;
    return k[14] == 0x02 || k[14] == 0x04;
}

// Byte 7 is left out, so fill items written with key version 01 or 02 both match.
bool fillKey(const std::uint8_t* k) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01};
    static const std::uint8_t tail[8] = {0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    return std::memcmp(k, head, 7) == 0 && std::memcmp(k + 8, tail, 8) == 0;
}

// n may be 0, which gives 0, and must not exceed 8, or the top bytes would be shifted out.
std::uint64_t bigEndian(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Where a partition pack's value starts: after the key and its BER length (at most 144 bytes in).
std::size_t packValueOffset(const std::uint8_t* pack) {
    const std::uint8_t ber = pack[16];
    // A length byte of 0x83 announces three more, so the value starts at 17 + 3 = 20.
    return ber < 0x80 ? 17 : 17 + (ber & 0x7F);
}

// The KAG follows two 2-byte version numbers, hence + 4. Even with the longest length form the
// read ends at 144 + 8 = 152, inside the 512 bytes held.
std::uint64_t packKag(const std::uint8_t* pack) { return bigEndian(pack + packValueOffset(pack) + 4, 4); }


}  // namespace

ComponentWriterImpl::ComponentWriterImpl(std::shared_ptr<ComponentSink> driver, const _Component_Param& param)
    : m_driver(std::move(driver)), m_buffer(*this) {
    m_meta.param = param;
    // A value other than 2 counts as mode 1 for the analysis, while m_meta.param keeps what the
    // caller gave.
    m_umidMode = param.umidMode == 2 ? 2 : 1;
    m_kept.reserve(512);
}

ComponentWriterImpl::~ComponentWriterImpl() = default;

void ComponentWriterImpl::fail(const std::string& text, std::uint32_t code, const wchar_t* function, std::int32_t line) {
    throw NorlWriterException(text, code, kSource, function, line);
}

void ComponentWriterImpl::rethrowSticky() const {
    // Throws a copy, which leaves the stored error in place for the next call.
    if (m_hasError) throw NorlWriterException(*m_error);
}

void ComponentWriterImpl::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
    rethrowSticky();
    m_buffer.write(data, size, written);
}

void ComponentWriterImpl::SetFileSize(std::int64_t size) {
    rethrowSticky();
    if (!m_buffer.setFileSize(size)) {
        NorlWriterException e("invalid fileSize", kCompInvalidFileSize, kSource, L"ComponentWriterImpl::SetFileSize", __LINE__);
        // A refused size is as final as a parse failure: later calls repeat this error.
        m_error = std::make_unique<NorlWriterException>(e);
        m_hasError = true;
        throw e;
    }
}

void ComponentWriterImpl::Seek(std::int64_t* position) const {
    // Nothing moves; the result is the number of bytes parsed, without those the buffer still
    // holds.
    if (position) *position = static_cast<std::int64_t>(m_total);
}

void ComponentWriterImpl::Close() {
    rethrowSticky();
    // The held bytes may contain the footer, so they are parsed before the state is looked at.
    m_buffer.flush(true);
    if (m_state != 12) {
        // The stream stopped before its footer: the component was not recorded, and saying
        // nothing would pass an unfinished component for a written one.
        NorlWriterException e("component stream ended before its footer partition.", kCompIncomplete, kSource,
                              L"ComponentWriterImpl::Close", __LINE__);
        m_error = std::make_unique<NorlWriterException>(e);
        m_hasError = true;
        throw e;
    }
}

void ComponentWriterImpl::gather(std::uint64_t n) {
    if (n == 0) return;
    if (m_keep) m_kept.insert(m_kept.end(), m_pos, m_pos + n);
    m_have += n;
    m_pos += n;
}

// Sets the next step. need is a total that is compared with m_have, not a number of further bytes:
// with anew false, asking for 512 after a 16-byte key fetches 496 more. It must not be below
// m_have, because WriteImpl subtracts the two unsigned.
void ComponentWriterImpl::expect(std::int32_t state, std::uint64_t need, bool keep, bool anew) {
    m_state = state;
    if (anew) {
        m_have = 0;
        m_kept.clear();
    }
    m_need = need;
    m_keep = keep;
}

// Parses one chunk, which may end in the middle of a step; m_have and m_kept carry the progress to
// the next call. If an exception leaves here, written stays 0 and m_total does not move.
void ComponentWriterImpl::WriteImpl(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool) {
    if (written) *written = 0;
    if (m_state == 12) return;
    const std::uint8_t* end = data + length;
    m_pos = data;
    // A body begun in an earlier chunk goes on at the start of this one; otherwise startBody sets
    // the pointer.
    m_bodyStart = m_state == 5 ? data : nullptr;
    std::uint32_t reported = length;
    try {
        while (m_state != 12) {
            const std::uint64_t missing = m_need - m_have;
            const std::uint64_t rest = static_cast<std::uint64_t>(end - m_pos);
            // A chunk that holds exactly the missing bytes runs the step at once, and a need of 0,
            // such as an empty fill, runs it without consuming a byte.
            if (rest < missing) {
                gather(rest);
                break;
            }
            gather(missing);
            runStep();
            if (m_state == 12) reported = static_cast<std::uint32_t>(m_pos - data);
        }
        // The body goes on past this chunk, so the piece seen so far is handed over now, straight
        // from the caller's memory, which may be gone by the next call.
        if (m_state == 5 && m_bodyStart && m_pos > m_bodyStart)
            m_driver->put(m_bodyStart, static_cast<std::uint32_t>(m_pos - m_bodyStart));
    } catch (const ComponentDriverException& e) {
        // A driver failure changes its type here but keeps its code, origin and repair status.
        m_error = std::make_unique<NorlWriterException>(e.what(), e.code(), e.file(), e.function(), e.line(),
                                                        e.repairStatus());
        m_hasError = true;
        throw NorlWriterException(*m_error);
    } catch (const NorlWriterException& e) {
        m_error = std::make_unique<NorlWriterException>(e);
        m_hasError = true;
        throw;
    }
    m_total += reported;
    if (written) *written = reported;
}

// Steps 0 and 1 take the header, 2 to 5 the body's key, length and value, 6 the key after it, 7 to
// 9 a fill item, 10 the key after the fill and 11 the footer; 12 is the end.
void ComponentWriterImpl::runStep() {
    switch (m_state) {
    case 0: parseHeaderPack(); break;
    case 1: analyseHeader(); break;
    case 2: expect(3, 1, true, true); break;
    case 3:
        // A BER byte below 0x80 is the length itself; otherwise its low seven bits count the
        // length bytes that follow.
        if (m_kept[0] < 0x80) {
            startBody(m_kept[0]);
        } else {
            expect(4, m_kept[0] & 0x7F, true, true);
        }
        break;
    case 4: {
        std::uint64_t value = 0;
        if (!longLength(value))
            fail("BER's Length larger than uint64.", kCompBodyBerTooLong, L"ComponentWriterImpl::WriteImpl", __LINE__);
        startBody(value);
        break;
    }
    case 5:
        // Hands over the body's last piece. An empty body leaves m_pos at m_bodyStart, and put()
        // is not called.
        if (m_bodyStart && m_pos > m_bodyStart)
            m_driver->put(m_bodyStart, static_cast<std::uint32_t>(m_pos - m_bodyStart));
        m_bodyStart = nullptr;
        expect(6, 16, true, true);
        break;
    // One fill item may stand between body and footer; after it, in step 10, a second one is an
    // unexpected key.
    case 6: afterKey(true); break;
    case 7:
        if (m_kept[0] < 0x80)
            expect(9, m_kept[0], false, true);
        else
            expect(8, m_kept[0] & 0x7F, true, true);
        break;
    case 8: {
        std::uint64_t value = 0;
        if (!longLength(value))
            fail("BER's Length larger than uint64.", kCompFillBerTooLong, L"ComponentWriterImpl::WriteImpl", __LINE__);
        // The fill's value is counted off without being kept, so a large one takes no memory.
        expect(9, value, false, true);
        break;
    }
    case 9: expect(10, 16, true, true); break;
    case 10: afterKey(false); break;
    case 11: parseFooterPack(); break;
    default: break;
    }
}

// Accepts more than eight length bytes if the surplus leading ones are zero: of nine bytes, a
// first 00 passes and a first 01 fails. The three bytes 03 84 00 give 230400.
bool ComponentWriterImpl::longLength(std::uint64_t& value) {
    const std::size_t n = m_kept.size();
    std::size_t first = 0;
    if (n > 8) {
        for (std::size_t i = 0; i < n - 8; ++i)
            if (m_kept[i] != 0) return false;
        first = n - 8;
    }
    value = bigEndian(m_kept.data() + first, static_cast<int>(n - first));
    return true;
}

void ComponentWriterImpl::parseHeaderPack() {
    std::unique_ptr<_MehfInfo> work = newMehfInfo();
    MehfCommon& c = work->common;
    setMehfCurrentTime();
    std::memcpy(c.creationTime, getMehfWork()->common.creationTime, sizeof c.creationTime);
    c.umidKind = m_umidMode == 2 ? 2 : 1;
    c.srcAdrs = m_kept.data();
    c.srcSize = 512;
    const std::int32_t rc = mehfAsImportParseHpp(0, work.get());
    // The pointer was borrowed from m_kept, whose memory may move as more of the header is
    // gathered.
    c.srcAdrs = nullptr;
    // The import refuses such a KAG itself; it is still reported as the KAG it is.
    if (rc != MEHF_E_KAG && (mehfIsError(rc) || c.videoCodec != 1)) {
        COMP_LOG(1, NorlLogger::LOG_ERROR, L"ComponentWriterImpl::WriteImpl", L"mehfAsImportParseHpp error:%d", rc);
        fail("mxfImpAnaHdrHpp error", kCompHeaderImport, L"ComponentWriterImpl::WriteImpl", __LINE__);
    }
    const std::uint64_t kag = packKag(m_kept.data());
    if (kag % 512 != 0) {
        COMP_LOG(2, NorlLogger::LOG_DEBUG, L"ComponentWriterImpl::WriteImpl", L"Header KAG_SIZE=%u",
                 static_cast<unsigned>(kag));
        fail("Header KAG_SIZE error.", kCompKagSize, L"ComponentWriterImpl::WriteImpl", __LINE__);
    }
    // The signs are tested first, because negative counts cast to unsigned could wrap the sum to a
    // small number: -1 and 1 would add up to 0.
    if (c.headerByteCount < 0 || c.indexByteCount < 0 ||
        static_cast<std::uint64_t>(c.headerByteCount) + static_cast<std::uint64_t>(c.indexByteCount) > kMaxHeaderBytes)
        fail("__MxfHpHmAnalyze() error", kCompHeaderAnalysis, L"ComponentWriterImpl::WriteImpl", __LINE__);
    // The pack's 512 bytes stay in front and count towards the need, since the analysis takes
    // pack, metadata and index as one block.
    expect(1, 512 + static_cast<std::uint64_t>(c.headerByteCount) + static_cast<std::uint64_t>(c.indexByteCount), true,
           false);
}

void ComponentWriterImpl::analyseHeader() {
    // Zero means failure here, and the results are left in the work that getMehfWork() returns.
    // They are copied below, so that later use of that work cannot change what the sink was given.
    if (mxfHpHmAnalyze(m_umidMode, m_kept.data(), m_kept.size()) == 0)
        fail("__MxfHpHmAnalyze() error", kCompHeaderAnalysis, L"ComponentWriterImpl::WriteImpl", __LINE__);
    std::shared_ptr<_MehfInfo> copy = newMehfInfo();
    copyMehfInfo(*copy, *getMehfWork());
    const MehfCommon& c = copy->common;
    m_meta.setUmid(c.resultUmid, 32);
    m_meta.duration = c.duration;
    m_meta.quantizationBits = c.bitsPerSample[0];
    m_meta.fps = MasterMetadata::fromMehfFps(c.fps);
    std::memcpy(m_meta.startTimecode, c.startTimecode, 8);
    m_meta.created = MasterMetadata::currentUtcTimestamp();
    m_meta.modified = m_meta.created;
    m_meta.dropFrame = c.dropFrame != 0 ? 1 : 0;
    m_meta.work = std::move(copy);
    expect(2, 16, false, true);
}

void ComponentWriterImpl::startBody(std::uint64_t length) {
    // A length above the signed maximum is capped so that it cannot turn negative in the metadata;
    // the parser goes on counting with the full value.
    m_meta.dataLength = static_cast<std::int64_t>(length > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFull : length);
    // Comes before a body byte is consumed, so a refusal stops the component without a put().
    m_driver->begin(m_meta);
    expect(5, length, false, true);
    m_bodyStart = m_pos;
}

void ComponentWriterImpl::afterKey(bool fillAllowed) {
    const std::uint8_t* key = m_kept.data();
    if (fillAllowed && fillKey(key)) {
        expect(7, 1, true, true);
    } else if (closedFooterKey(key)) {
        // The key just read is the start of the pack and is kept, so parseFooterPack sees all 512
        // bytes.
        expect(11, 512, true, false);
    } else {
        fail("unexpected key.", kCompUnexpectedKey, L"ComponentWriterImpl::WriteImpl", __LINE__);
    }
}

void ComponentWriterImpl::parseFooterPack() {
    const std::uint8_t* pack = m_kept.data();
    const std::uint64_t kag = packKag(pack);
    if (kag % 512 != 0) {
        COMP_LOG(2, NorlLogger::LOG_DEBUG, L"ComponentWriterImpl::WriteImpl", L"Footer KAG_SIZE=%u",
                 static_cast<unsigned>(kag));
        fail("Footer KAG_SIZE error.", kCompKagSize, L"ComponentWriterImpl::WriteImpl", __LINE__);
    }
    // Value offset 32 holds the header byte count, so a footer that repeats the header metadata is
    // refused.
    if (bigEndian(pack + packValueOffset(pack) + 32, 8) != 0)
        fail("Footer has Header Metadata.", kCompFooterHasHeader, L"ComponentWriterImpl::WriteImpl", __LINE__);
    if (mxfFpFmAnalyze(m_umidMode, pack, 512) == 0)
        fail("__MxfFpFmAnalyze() error.", kCompFooterAnalysis, L"ComponentWriterImpl::WriteImpl", __LINE__);
    // Called after the footer has passed its checks and before step 12 is set: if it throws, the
    // stream does not count as finished.
    m_driver->end();
    expect(12, 0, false, true);
}

// ---- the exported facade

std::shared_ptr<ComponentWriter> ComponentWriter::create(const std::wstring& root, const std::wstring& name,
                                                         const _Component_Param& param) {
    ensureWriterPlatformParams();
    const OComponent object(root, name, param.namingMode, 0, 8);
    // good() returns a status that is 0 for a usable name, so a nonzero value is the error code
    // itself.
    if (const std::uint32_t status = object.good())
        throw NorlWriterException("OComponent error.", status, kSource, L"ComponentWriterImpl::create", __LINE__);
    ComponentTarget target;
    target.root = root;
    target.namingMode = param.namingMode;
    target.componentId = object.getTargetId();
    target.aliasName = object.getAliasName();
    auto volume = std::make_shared<DiscComponentVolume>(target);
    return createOver(std::make_shared<ComponentDriver>(target, volume), param);
}

ComponentWriter::ComponentWriter(std::unique_ptr<ComponentWriterImpl> impl) : m_impl(std::move(impl)) {}
ComponentWriter::~ComponentWriter() = default;

std::shared_ptr<ComponentWriter> ComponentWriter::createOver(std::shared_ptr<ComponentSink> sink,
                                                             const _Component_Param& param) {
    return std::shared_ptr<ComponentWriter>(new ComponentWriter(std::make_unique<ComponentWriterImpl>(std::move(sink), param)));
}

void ComponentWriter::Close() { m_impl->Close(); }
// Offset and whence are dropped; a caller can ask for the position but not change it.
void ComponentWriter::Seek(std::int64_t, std::int64_t* position, _NORL_WHENCE) { m_impl->Seek(position); }
void ComponentWriter::Write(const void* data, std::uint32_t size, std::uint32_t* written) {
    m_impl->Write(data, size, written);
}
std::int64_t ComponentWriter::GetFileSize() const { return m_impl->GetFileSize(); }
void ComponentWriter::SetFileSize(std::int64_t size) { m_impl->SetFileSize(size); }

}  // namespace NorlWriter
