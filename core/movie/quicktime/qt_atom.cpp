/*
 * Reads a tree of atoms, each framed by a size and a type, and checks a size before the payload
 * behind it is parsed. A factory's readAtom reads one header, looks among its sub-factories for
 * one that accepts the type, and has that one create the atom and parse the payload. A container's
 * parse calls readAtom again with the same locator, so the recursion follows the nesting in the
 * file. A thread-local stack of frames carries the enclosing limits down that recursion, and the
 * reporter hears of data that was skipped.
 */
#include "core/movie/quicktime/qt_atom.h"

#include "core/api/message_ids.h"

namespace movapi {

bool matchesFourCC(const std::string& text, FourCC code) {
    util::assert_true(text.size() == 4, "valid FourCC");
    FourCC value = 0;
    // The cast to an unsigned byte keeps a character above 0x7f from sign-extending over the bytes
    // already shifted in.
    for (char c : text) value = (value << 8) | std::uint8_t(c);
    return value == code;
}

std::string fourCCText(FourCC code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(char((code >> shift) & 0xff));
    return text;
}

QTAtom::~QTAtom() = default;

// Size 0 means "up to the end of the stream", so 0 here is not a real length and callers must test
// size() first. The subtractions rely on the minimums checked in readAtomAt: 16 header bytes with
// an extended size, 8 without.
std::uint64_t QTAtom::payloadSize() const {
    if (m_size == 0) return 0;
    if (m_size == 1) return m_extendedSize - 16;
    return m_size - 8;
}

std::uint64_t QTAtom::atomSize() const {
    if (m_size == 0) return 0;
    return m_size == 1 ? m_extendedSize : m_size;
}

std::uint64_t tell(std::istream& in) {
    // Only a lone eofbit is cleared. A stream that also has failbit or badbit keeps it, so tellg
    // gives -1 and the assertion fails.
    if (in.rdstate() == std::ios_base::eofbit) in.clear();
    const auto position = in.tellg();
    util::assert_true(position != std::istream::pos_type(-1), "valid stream position");
    return static_cast<std::uint64_t>(std::streamoff(position));
}

bool atEnd(std::istream& in) {
    if (in.rdstate() == std::ios_base::eofbit) in.clear();
    const bool end = in.peek() == std::istream::traits_type::eof();
    if (in.rdstate() == std::ios_base::eofbit) in.clear();
    return end;
}

std::string readBlock(std::istream& in, std::uint64_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (count) in.read(&bytes[0], static_cast<std::streamsize>(count));
    return bytes;
}

namespace {

std::uint64_t streamLength(std::istream& in) {
    const std::uint64_t here = tell(in);
    in.seekg(0, std::ios_base::end);
    const std::uint64_t end = tell(in);
    in.seekg(static_cast<std::streamoff>(here));
    return end;
}

// The atoms being read on this thread, innermost last: a nested atom must end within its
// parent and the stream before anything of it is read, so a forged size reserves nothing.
struct Frame {
    const std::istream* stream;
    std::uint64_t end;
    std::uint64_t streamEnd;
    bool container;
};
thread_local std::vector<Frame> t_frames;

class FrameScope {
public:
    explicit FrameScope(const Frame& frame) { t_frames.push_back(frame); }
    ~FrameScope() { t_frames.pop_back(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

// A frame of another stream does not count, so an atom read from a separate stream is treated as
// top level. The pointer goes stale once another frame is pushed, as the vector may reallocate.
const Frame* parentFrame(const std::istream& in) {
    if (t_frames.empty() || t_frames.back().stream != &in) return nullptr;
    return &t_frames.back();
}

class StreamScope {
public:
    StreamScope(const Reporter& reporter, bool topLevel) : m_reporter(topLevel ? reporter : nullptr) {}
    // Runs during unwinding too, so a started stream is also ended when parsing throws.
    ~StreamScope() {
        if (m_reporter) m_reporter->endStream();
    }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;

private:
    Reporter m_reporter;
};

}  // namespace

void skipTo(const Stream& stream, std::uint64_t offset) {
    std::istream& in = *stream;
    if (in.rdstate() == std::ios_base::eofbit) in.clear();
    if (offset == 0) {
        in.seekg(0);
        util::assert_true(in.good(), "valid seek offset");
        return;
    }
    // Seeking past the end can succeed on some streams, so the byte before offset is read as
    // proof. In a 99-byte stream, offset 99 reads the last byte and passes, while offset 100 finds
    // no byte and fails.
    in.seekg(static_cast<std::streamoff>(offset - 1));
    in.get();
    util::assert_true(in.good(), "valid seek offset");
}

QTAtomFactory::~QTAtomFactory() = default;

// Reaches only the sub-factories present now; one added later has no reporter until this is called
// again.
void QTAtomFactory::setReporter(Reporter reporter) {
    m_reporter = reporter;
    for (auto& factory : m_subFactories) factory->setReporter(reporter);
}

bool QTAtomFactory::accepts(FourCC) { return false; }

AtomPtr QTAtomFactory::createAtom() { throw util::assertion_failure("can't create QTAtom"); }

void QTAtomFactory::parse(const AtomPtr&, const Stream&, InputLocator*) {}

void QTAtomFactory::addSubFactory(std::shared_ptr<QTAtomFactory> factory) {
    m_subFactories.push_back(std::move(factory));
}

void QTAtomFactory::setNullTerminatedNames(bool value) {
    m_nullTerminatedNames = value;
    for (auto& factory : m_subFactories) factory->setNullTerminatedNames(value);
}

void QTAtomFactory::warn(const util::uuid& id, const std::string& text) const {
    if (m_reporter) m_reporter->warning(id, text);
}

AtomPtr QTAtomFactory::readAtom(const Stream& stream) { return readAtom(stream, nullptr); }

AtomPtr QTAtomFactory::readAtom(const Stream& stream, InputLocator* locator) {
    // A locator marks a nested read, which must not start or end the stream a second time.
    if (locator) return readAtomAt(*stream, stream, *locator);
    InputLocator local;
    if (m_reporter) {
        m_reporter->setLocator(local);
        m_reporter->startStream();
    }
    // Declared after local, so endStream runs while the locator still exists.
    StreamScope scope(m_reporter, true);
    return readAtomAt(*stream, stream, local);
}

AtomPtr QTAtomFactory::readAtomAt(std::istream& in, const Stream& stream, InputLocator& locator) {
    const std::uint64_t start = tell(in);
    locator.position = std::streamoff(start);
    std::uint32_t size = 0, type = 0;
    util::read_uint32_be(in, size);
    util::read_uint32_be(in, type);
    std::uint64_t extendedSize = size;
    if (size == 1) util::read_uint64_be(in, extendedSize);
    const std::uint64_t headerEnd = tell(in);
    locator.position = std::streamoff(headerEnd);
    util::assert_true(size == 0 || (size == 1 ? extendedSize >= 16 : size >= 8), "valid atom size");

    const Frame* parent = parentFrame(in);
    const std::uint64_t streamEnd = parent ? parent->streamEnd : streamLength(in);
    const std::uint64_t total = size == 1 ? extendedSize : size;
    // Subtracting from streamEnd avoids overflow in start + total, and makes that sum valid for
    // the parent check below. With start 8 and streamEnd 24, a total above 16 fails.
    util::assert_true(size == 0 || total <= streamEnd - std::min(start, streamEnd), "valid seek offset");
    if (parent && size != 0 && start + total > parent->end)
        throw util::assertion_failure(parent->container ? "valid atom container size" : "correct atom size");

    QTAtomFactory* reader = nullptr;
    // Searched from the last added, so a specific factory wins over the catch-all that
    // QTContainerAtomFactory registers first.
    for (auto it = m_subFactories.rbegin(); it != m_subFactories.rend() && !reader; ++it)
        if ((*it)->accepts(type)) reader = it->get();
    if (!reader) throw util::assertion_failure("parsed atom: " + fourCCText(type));

    AtomPtr atom = reader->createAtom();
    // The sizes must be set before parse, which relies on payloadSize().
    atom->setSize(size);
    atom->setType(type);
    atom->setExtendedSize(extendedSize);
    atom->setPayloadOffset(headerEnd);
    {
        const bool container = dynamic_cast<QTContainerAtom*>(atom.get()) != nullptr;
        FrameScope frame(Frame{&in, size == 0 ? streamEnd : start + total, streamEnd, container});
        reader->parse(atom, stream, &locator);
    }

    const std::uint64_t here = tell(in);
    // Reading past the end is an error, but stopping short only warns and moves on, so the next
    // sibling starts at the right place.
    const std::uint64_t end = size == 0 ? streamEnd : headerEnd + atom->payloadSize();
    util::assert_true(here <= end, "correct atom size");
    if (here < end) {
        locator.position = std::streamoff(here);
        warn(E_MOV_ATOM_SIZE, "extra data at end of " + fourCCText(type) + " atom");
        skipTo(stream, end);
    }
    return atom;
}

void QTFullAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto full = atomAs<QTFullAtom>(atom, "is full atom");
    QTAtomFactory::parse(atom, stream, locator);
    // These four bytes count towards payloadSize(), so minimums in derived parsers include them.
    // The word 0x01000002 gives version 1 and flags 2.
    util::assert_true(full->payloadSize() > 3, "valid full atom size");
    std::uint32_t word = 0;
    util::read_uint32_be(*stream, word);
    full->setVersion(std::uint8_t(word >> 24));
    full->setFlags(word & 0xffffff);
}

QTContainerAtomFactory::QTContainerAtomFactory() {
    addSubFactory(std::make_shared<QTUnknownAtomFactory>());
}

void QTContainerAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    parseContainer(atom, stream, locator);
}

void QTContainerAtomFactory::parseContainer(const AtomPtr& atom, const Stream& stream,
                                            InputLocator* locator) {
    auto container = atomAs<QTContainerAtom>(atom, "is container atom");
    QTAtomFactory::parse(atom, stream, locator);
    std::int64_t left = std::int64_t(container->payloadSize());
    const bool toEnd = container->size() == 0;
    while (toEnd ? !atEnd(*stream) : left != 0) {
        AtomPtr child = readAtom(stream, locator);
        container->addChild(child);
        if (child->size() == 0) {
            // A child of size 0 would never reduce left, so it must have used up the stream and it
            // ends the loop.
            util::assert_true(atEnd(*stream), "0 size atom is at end of file");
            break;
        }
        if (!toEnd) {
            left -= std::int64_t(child->atomSize());
            // One to seven bytes cannot hold a header. A payload of 12 with an 8-byte child leaves
            // 4 and fails.
            util::assert_true(left == 0 || left >= 8, "valid atom container size");
        }
    }
}

void QTOpaqueAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    QTAtomFactory::parse(atom, stream, locator);
    // For an atom of size 0 this moves nowhere; readAtomAt then goes on to the end of the stream.
    skipTo(stream, tell(*stream) + atom->payloadSize());
}

AtomPtr QTUnknownAtomFactory::createAtom() { return std::make_shared<QTUnknownAtom>(); }

void QTUnknownAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    QTOpaqueAtomFactory::parse(atom, stream, locator);
    warn(E_MOV_UNKNOWN_ATOM, "unknown atom " + fourCCText(atom->type()));
}

}  // namespace movapi
