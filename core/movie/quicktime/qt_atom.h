#pragma once
// QuickTime atom tree: typed atoms, and factories that recognise, create and parse them.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"
#include "core/util/assertion.h"
#include "core/util/big_endian.h"
#include "core/util/locator.h"

namespace movapi {

// First character in the most significant byte, so a big-endian read gives the code.
using FourCC = std::uint32_t;

constexpr FourCC fourCC(const char (&t)[5]) {
    return (FourCC(std::uint8_t(t[0])) << 24) | (FourCC(std::uint8_t(t[1])) << 16) |
           (FourCC(std::uint8_t(t[2])) << 8) | FourCC(std::uint8_t(t[3]));
}

// Throws "valid FourCC" for a text that is not four characters long.
bool matchesFourCC(const std::string& text, FourCC code);
// The four bytes as characters, as they stand in the file.
std::string fourCCText(FourCC code);

using Stream = std::shared_ptr<std::istream>;
using Reporter = std::shared_ptr<truv::ErrorHandler>;

// One getter and one set-prefixed setter per field; values and lists go out by copy.
#define MOVAPI_FIELD(Type, name, Name)                    \
public:                                                   \
    Type name() const { return m_##name; }                \
    void set##Name(Type value) { m_##name = std::move(value); } \
                                                          \
private:                                                  \
    Type m_##name{};

class QTAtom {
public:
    virtual ~QTAtom();
    std::uint64_t payloadSize() const;
    std::uint64_t atomSize() const;
    bool hasExtendedSize() const { return m_size == 1; }
    MOVAPI_FIELD(std::uint32_t, size, Size)
    MOVAPI_FIELD(std::uint64_t, extendedSize, ExtendedSize)
    MOVAPI_FIELD(FourCC, type, Type)
    MOVAPI_FIELD(std::uint64_t, payloadOffset, PayloadOffset)
};

using AtomPtr = std::shared_ptr<QTAtom>;

class QTFullAtom : public QTAtom {
    MOVAPI_FIELD(std::uint8_t, version, Version)
    MOVAPI_FIELD(std::uint32_t, flags, Flags)
};

class QTContainerAtom : public QTAtom {
public:
    void addChild(AtomPtr child) { m_children.push_back(std::move(child)); }
    MOVAPI_FIELD(std::vector<AtomPtr>, children, Children)
};

class QTOpaqueAtom : public QTAtom {};
class QTUnknownAtom : public QTOpaqueAtom {};
class FreeSpaceAtom : public QTOpaqueAtom {};
class ReservedSpaceAtom : public QTOpaqueAtom {};
class MovieDataAtom : public QTOpaqueAtom {};
class MovieAtom : public QTContainerAtom {};
class TrackAtom : public QTContainerAtom {};
class TrackApertureModeDimensionsAtom : public QTContainerAtom {};
class EditAtom : public QTContainerAtom {};
class MediaAtom : public QTContainerAtom {};
class MetadataAtom : public QTContainerAtom {};
class MetadataItemListAtom : public QTContainerAtom {};
class MetadataItemAtom : public QTContainerAtom {};

class QTAtomFactory {
public:
    virtual ~QTAtomFactory();
    virtual void setReporter(Reporter reporter);
    virtual bool accepts(FourCC type);
    virtual AtomPtr createAtom();
    virtual void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator);

    AtomPtr readAtom(const Stream& stream);
    AtomPtr readAtom(const Stream& stream, InputLocator* locator);
    void addSubFactory(std::shared_ptr<QTAtomFactory> factory);
    std::vector<std::shared_ptr<QTAtomFactory>>& subFactories() { return m_subFactories; }
    void setNullTerminatedNames(bool value);
    bool nullTerminatedNames() const { return m_nullTerminatedNames; }
    const Reporter& reporter() const { return m_reporter; }

protected:
    void warn(const util::uuid& id, const std::string& text) const;

private:
    AtomPtr readAtomAt(std::istream& in, const Stream& stream, InputLocator& locator);

    Reporter m_reporter;
    bool m_nullTerminatedNames = false;
    std::vector<std::shared_ptr<QTAtomFactory>> m_subFactories;
};

using FactoryPtr = std::shared_ptr<QTAtomFactory>;

class QTFullAtomFactory : public QTAtomFactory {
public:
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

class QTContainerAtomFactory : public QTAtomFactory {
public:
    QTContainerAtomFactory();
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
    void parseContainer(const AtomPtr& atom, const Stream& stream, InputLocator* locator);
};

class QTOpaqueAtomFactory : public QTAtomFactory {
public:
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

class QTUnknownAtomFactory : public QTOpaqueAtomFactory {
public:
    bool accepts(FourCC) override { return true; }
    AtomPtr createAtom() override;
    void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override;
};

class QTRootAtomFactory : public QTAtomFactory {
public:
    QTRootAtomFactory();
};

// A factory that accepts one four-character type and creates Atom.
template <class Atom, class Base>
class SimpleAtomFactory : public Base {
public:
    explicit SimpleAtomFactory(const char* type) : m_type(type) {}
    bool accepts(FourCC type) override { return matchesFourCC(m_type, type); }
    AtomPtr createAtom() override { return std::make_shared<Atom>(); }

private:
    std::string m_type;
};

using FreeSpaceAtomFactory = SimpleAtomFactory<FreeSpaceAtom, QTOpaqueAtomFactory>;
using ReservedSpaceAtomFactory = SimpleAtomFactory<ReservedSpaceAtom, QTOpaqueAtomFactory>;
using MovieDataAtomFactory = SimpleAtomFactory<MovieDataAtom, QTOpaqueAtomFactory>;

// Containers register their children in their constructors (the registry file).
#define MOVAPI_CONTAINER_FACTORY(Factory)      \
    class Factory : public QTContainerAtomFactory { \
    public:                                    \
        Factory();                             \
        bool accepts(FourCC type) override;    \
        AtomPtr createAtom() override;         \
    };
MOVAPI_CONTAINER_FACTORY(MovieAtomFactory)
MOVAPI_CONTAINER_FACTORY(TrackAtomFactory)
MOVAPI_CONTAINER_FACTORY(TrackApertureModeDimensionsAtomFactory)
MOVAPI_CONTAINER_FACTORY(EditAtomFactory)
MOVAPI_CONTAINER_FACTORY(MediaAtomFactory)
MOVAPI_CONTAINER_FACTORY(MetadataAtomFactory)
MOVAPI_CONTAINER_FACTORY(MetadataItemListAtomFactory)
MOVAPI_CONTAINER_FACTORY(MetadataItemAtomFactory)

// Moves the stream to offset, which must lie within it ("valid seek offset").
void skipTo(const Stream& stream, std::uint64_t offset);

// Takes the atom as T, or fails with the given text.
template <class T>
std::shared_ptr<T> atomAs(const AtomPtr& atom, const char* text) {
    auto typed = std::dynamic_pointer_cast<T>(atom);
    util::assert_true(typed != nullptr, text);
    return typed;
}

// Reads count bytes in one block; the caller has checked count against the payload, and the
// payload lies within the stream. A short read leaves the stream failed.
std::string readBlock(std::istream& in, std::uint64_t count);
// The position, after clearing an end state left by a peek.
std::uint64_t tell(std::istream& in);
// Whether a peek finds the end; the end state is cleared again.
bool atEnd(std::istream& in);

}  // namespace movapi

namespace movapi {

// A factory of one atom class that reads its own fields.
#define MOVAPI_LEAF_FACTORY(Factory, Base)                                                     \
    class Factory : public Base {                                                              \
    public:                                                                                    \
        bool accepts(FourCC type) override;                                                    \
        AtomPtr createAtom() override;                                                         \
        void parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) override; \
    };

// Field reads for the parsers; each fails "successful get()" on a short stream.
inline std::uint8_t readU8(std::istream& in) {
    std::uint8_t v;
    util::read_uint8(in, v);
    return v;
}
inline std::uint16_t readU16(std::istream& in) {
    std::uint16_t v;
    util::read_uint16_be(in, v);
    return v;
}
inline std::uint32_t readU32(std::istream& in) {
    std::uint32_t v;
    util::read_uint32_be(in, v);
    return v;
}
inline std::uint64_t readU64(std::istream& in) {
    std::uint64_t v;
    util::read_uint64_be(in, v);
    return v;
}

}  // namespace movapi
