#pragma once
// Conversions from the text of sidecar attributes and elements to typed values. They run
// after schema validation and check only what they need to convert.

#include <cstdint>
#include <locale>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "companion/umid_text.h"
#include "sidecar/date_time.h"

namespace lumbra {

// The global locale at first use with the classic numeric facet; built once, thread-safely.
const std::locale& classicNumericLocale();

// All text below the element, concatenated; empty when there is none.
std::string xmlElementText(const xmlNode* node);

// The element's attribute "value"; empty when absent.
std::string valueAttributeText(const xmlNode* node);

bool parseNrtBoolean(const std::string& text);

// Decimal digits with an optional sign (a minus wraps); throws boost::bad_lexical_cast.
std::uint32_t parseUint32(const std::string& text);
std::uint16_t parseUint16(const std::string& text);

std::vector<std::uint8_t> parseHexData(const std::string& text, const std::locale& locale);

DateTime parseNrtDateTime(const std::string& text);

}  // namespace lumbra
