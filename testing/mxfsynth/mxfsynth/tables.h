#pragma once

// Keys, labels and local tags the synthesiser writes, kept as data in tables.cpp.

#include "testing/mxfsynth/mxfsynth/types.h"

namespace mxfsynth::tables {

struct PropertyDef {
    const char* name; // "Set.Property"
    uint16_t tag;     // static tag, or the fixed dynamic tag (>= 0x8000) this writer uses
    const char* ul;
};

struct NamedUL {
    const char* name;
    const char* ul;
};

const std::vector<PropertyDef>& properties();
const std::vector<NamedUL>& setKeys();
const std::vector<NamedUL>& labels();
const std::vector<NamedUL>& klvKeys();

// Lookups by name; throw std::out_of_range for an unknown name.
const PropertyDef& property(const std::string& name);
UL setKey(const std::string& name);
UL label(const std::string& name);
UL klvKey(const std::string& name);

// A generic-container essence element key with item type, count, element type and number.
UL elementKey(uint8_t itemType, uint8_t count, uint8_t elementType, uint8_t number);
UL partitionKey(uint8_t kind, uint8_t status);

} // namespace mxfsynth::tables
