#pragma once
// Statuses a metadata builder leaves in the caller's error info; MetaBuilder::setErrorInfo decides
// which one survives. Four have names. The others are known by number only and are written as
// numbers where they are raised:
//   1 fatal parse error        2 vocabulary element out of place   3 wrong root or root incomplete
//   5 element outside the vocabulary or in a foreign namespace      6 attribute the element does not take
//   8 character data where none belongs   17 root does not declare the main namespace
//   18 unrecognised namespace URI (warning)   33 invalid attribute value or contents
//   34 element text longer than its field     50 edit item with an empty range
//   65 alias list of another index   66 alias of a UMID the index lacks   67 alias used twice
//   245 content a newer version may define    255 namespace table full or name cannot be split

#include <cstdint>

enum : std::int32_t {
    META_E_NEXST_F_ATTR = 4,      // a required attribute is missing
    META_E_INVLD_ELM_N = 7,       // an element occurs more or less often than allowed
    META_E_MEMOVER = 241,         // out of memory
    META_E_EQUIP_LMT_DATA = 246,  // warning: content skipped or tolerated
};
