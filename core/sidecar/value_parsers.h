#pragma once
// Conversions from the text of sidecar attributes and elements to typed values. They run
// after schema validation and check only what they need to convert.

#include <cstdint>
#include <ios>
#include <locale>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <libxml/tree.h>
#include "core/companion/umid_text.h"
#include "core/sidecar/date_time.h"
#include "core/sidecar/nrt_meta.h"
#include "core/sidecar/positioned.h"
#include "core/sidecar/title.h"

namespace lumbra {

// The global locale at first use with the classic numeric facet; built once, thread-safely.
const std::locale& classicNumericLocale();

// All text below the element, concatenated; empty when there is none.
std::string xmlElementText(const xmlNode* node);

// The element's attribute "value"; empty when absent.
std::string valueAttributeText(const xmlNode* node);

// The attribute of that local name, whatever its namespace; nothing when absent.
std::optional<std::string> optionalAttributeText(const xmlNode* node, const char* name);

// The line the XML library recorded for the element (65535 at most).
std::streampos elementPosition(const xmlNode* node);

bool parseNrtBoolean(const std::string& text);

// "none" is a status only where the caller allows it.
NonRealTimeMeta::TargetMaterialStatus parseTargetMaterialStatus(const std::string& text,
                                                                bool allowNone);

const std::map<std::string, NonRealTimeMeta::ChangeStatus>& changeStatusValues();
const std::map<std::string, NonRealTimeMeta::KlvPacketStatus>& klvPacketStatusValues();

// The row of the text in its table; fails "valid enum value" for any other text.
NonRealTimeMeta::ChangeStatus parseChangeStatus(const std::string& text);
NonRealTimeMeta::KlvPacketStatus parseKlvPacketStatus(const std::string& text);

// Decimal digits with an optional sign (a minus wraps); throws boost::bad_lexical_cast.
std::uint32_t parseUint32(const std::string& text);
std::uint16_t parseUint16(const std::string& text);

// "unknown", or a rate converted as parseUint32 converts.
NonRealTimeMeta::SamplingRate parseSamplingRate(const std::string& text);

std::vector<std::uint8_t> parseHexData(const std::string& text, const std::locale& locale);

DateTime parseNrtDateTime(const std::string& text);

// An element of the schema's title type; the last Alias child wins.
Positioned<Title> readTitle(const xmlNode* node);

}  // namespace lumbra
