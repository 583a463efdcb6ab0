/*
 * Builds the property and set tables from the model dictionary list and answers lookups in them by
 * identifier, class or label. Label lookups go through maps built on first use that point into the
 * tables, and both the stored labels and the one asked for are normalised in the same way before
 * they are compared.
 */
#include "truv/Dictionary.h"

#include <map>
#include <stdexcept>

namespace truv {
namespace {

// One row per list entry, in list order; propertyDef relies on that order matching the values of
// PropertyId. The labels are parsed while statics are initialised, so lookups must not be made
// from an earlier static initialiser.
const PropertyDef kProperties[] = {
#define TRUV_PROP(id, ul, tag, type, target) \
    {PropertyId::id, #id, keyFromString(ul), tag, PropertyType::type},
#include "truv/model_dictionary.def"
#undef TRUV_PROP
};

const SetDef kSets[] = {
#define TRUV_SET(cls, key) {ClassId::cls, #cls, keyFromString(key)},
#include "truv/model_dictionary.def"
#undef TRUV_SET
};

KLVKey withoutVersion(KLVKey k) {
    k.bytes[7] = 0;
    return k;
}

// Set keys drop byte 5 as well as the version in byte 7, so two keys that differ in these bytes
// alone name the same set.
KLVKey setIdentity(KLVKey k) {
    k.bytes[5] = 0;
    k.bytes[7] = 0;
    return k;
}

}  // namespace

// Size in bytes of one value; 0 means the type has no fixed size here.
std::size_t fixedSizeOf(PropertyType type) {
    switch (type) {
    case PropertyType::UInt8: case PropertyType::Int8: case PropertyType::Bool: return 1;
    case PropertyType::UInt16: case PropertyType::Int16: return 2;
    case PropertyType::UInt32: case PropertyType::Int32: return 4;
    case PropertyType::UInt64: case PropertyType::Int64: case PropertyType::Rational:
    case PropertyType::Timestamp: return 8;
    case PropertyType::ProductVersion: return 10;
    case PropertyType::Label: case PropertyType::UUID: case PropertyType::StrongRef: return 16;
    case PropertyType::UMID: return 32;
    default: return 0;
    }
}

const PropertyDef& propertyDef(PropertyId id) {
    const auto i = static_cast<std::size_t>(id);
    if (i >= sizeof kProperties / sizeof kProperties[0]) throw std::out_of_range("property id");
    return kProperties[i];
}

const PropertyDef* findProperty(const KLVKey& label) {
    static const std::map<KLVKey, const PropertyDef*> byLabel = [] {
        std::map<KLVKey, const PropertyDef*> m;
        // emplace keeps the first entry when two labels are equal without their version.
        for (const auto& p : kProperties) m.emplace(withoutVersion(p.label), &p);
        return m;
    }();
    auto it = byLabel.find(withoutVersion(label));
    return it == byLabel.end() ? nullptr : it->second;
}

const SetDef* findSet(const KLVKey& key) {
    static const std::map<KLVKey, const SetDef*> byKey = [] {
        std::map<KLVKey, const SetDef*> m;
        for (const auto& s : kSets) m.emplace(setIdentity(s.key), &s);
        return m;
    }();
    auto it = byKey.find(setIdentity(key));
    return it == byKey.end() ? nullptr : it->second;
}

// Searches by class instead of indexing, so the order of the set table does not matter here.
const SetDef& setDef(ClassId id) {
    for (const auto& s : kSets)
        if (s.id == id) return s;
    throw std::out_of_range("set id");
}

const PropertyDef* allProperties(std::size_t& count) {
    count = sizeof kProperties / sizeof kProperties[0];
    return kProperties;
}

const SetDef* allSets(std::size_t& count) {
    count = sizeof kSets / sizeof kSets[0];
    return kSets;
}

}  // namespace truv
