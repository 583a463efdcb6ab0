#pragma once
// Statuses a metadata builder leaves in the caller's error info; MetaBuilder::setErrorInfo decides
// which one survives. 0 is no finding. The four with a printed name keep it; the others are named
// here after what they mean.

#include <cstdint>

enum : std::int32_t {
    META_E_FATAL_PARSE = 1,       // the parser reported a fatal error
    META_E_ELM_PLACE = 2,         // a vocabulary element out of place
    META_E_STRUCTURE = 3,         // wrong root element, or a required child is missing
    META_E_NEXST_F_ATTR = 4,      // a required attribute is missing
    META_E_UNKNOWN_ELM = 5,       // element outside the vocabulary or in a foreign namespace
    META_E_ATTR_NOT_TAKEN = 6,    // an attribute the element does not take
    META_E_INVLD_ELM_N = 7,       // an element occurs more or less often than allowed
    META_E_CHAR_DATA = 8,         // character data where none belongs
    META_E_NRT_ROOT = 9,          // the root is not NonRealTimeMeta
    META_E_NO_MAIN_NS = 17,       // the root does not declare the main namespace
    META_E_UNKNOWN_NS = 18,       // warning: a namespace URI not recognised
    META_E_INVLD_VALUE = 33,      // invalid attribute value or contents
    META_E_TEXT_LONG = 34,        // element text longer than its field
    META_E_EMPTY_RANGE = 50,      // an edit item with an empty clip or time range
    META_E_OTHER_INDEX = 65,      // the alias list belongs to another index
    META_E_NO_SUCH_UMID = 66,     // an alias of a UMID the index lacks
    META_E_ALIAS_TWICE = 67,      // an alias used twice
    META_E_MEMOVER = 241,         // out of memory
    META_E_NEWER = 245,           // content a newer version may define
    META_E_EQUIP_LMT_DATA = 246,  // warning: content skipped or tolerated
    META_E_NAMESPACE = 255,       // namespace table full or a name that cannot be split
};
