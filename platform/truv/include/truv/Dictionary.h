#pragma once
// Lookups over the kit's dictionary of header-metadata sets and properties (model_dictionary.def).

#include <cstdint>
#include "truv/types.h"

namespace truv {

enum class PropertyType {
    UInt8, UInt16, UInt32, UInt64, Int8, Int16, Int32, Int64, Bool, Rational, Label, UUID, UMID,
    Timestamp, UTF16, ISO7, ProductVersion, LabelBatch, UUIDBatch, UInt32Batch, Int32Array,
    StrongRef, StrongRefArray, WeakRef, Bytes
};

enum class PropertyId {
#define TRUV_PROP(id, ul, tag, type, target) id,
#include "truv/model_dictionary.def"
#undef TRUV_PROP
    Count
};

enum class ClassId {
    Unknown,
#define TRUV_SET(cls, key) cls,
#include "truv/model_dictionary.def"
#undef TRUV_SET
};

struct PropertyDef {
    PropertyId id;
    const char* name;
    KLVKey label;
    std::uint16_t localTag;  // 0: dynamic
    PropertyType type;
};

struct SetDef {
    ClassId id;
    const char* name;
    KLVKey key;
};

// Exact-length types give their byte size; variable ones 0.
std::size_t fixedSizeOf(PropertyType type);

const PropertyDef& propertyDef(PropertyId id);
// The property of a label, byte 7 ignored; null when the dictionary does not know it.
const PropertyDef* findProperty(const KLVKey& label);
// The set of a key, bytes 5 and 7 ignored; null for a dark set.
const SetDef* findSet(const KLVKey& key);
const SetDef& setDef(ClassId id);

// Every row, for tests of the tables themselves.
const PropertyDef* allProperties(std::size_t& count);
const SetDef* allSets(std::size_t& count);

}  // namespace truv
