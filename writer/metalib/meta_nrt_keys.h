#pragma once
// Keyword lookups of the NonRealTimeMeta change statuses and attributes, the packed-LTC check,
// BER lengths of KLV values and the essence-mark key test.

#include <cstdint>

// The status texts of the change tables, by code from 1: one table for every reader and writer.
enum class NrtStatusKind { Ltc, Umid, When, Klv };
// Null for a code the kind has no text for (0 included).
const char* metaNrtStatusText(NrtStatusKind kind, std::int32_t code);
// 0 for a text the kind does not hold.
std::int32_t metaNrtStatusCode(NrtStatusKind kind, const char* text, std::int32_t length);

std::int32_t metaStrToLtcChgStatus(const char* text, std::int32_t length);
std::int32_t metaStrToUmidChgStatus(const char* text, std::int32_t length);
std::int32_t metaStrToUWhenChgStatus(const char* text, std::int32_t length);
std::int32_t metaStrToKlvChgStatus(const char* text, std::int32_t length);
std::int32_t metaStrToPullDownKind(const char* text, std::int32_t length);
std::int32_t metaStrToFlip(const char* text, std::int32_t length);
std::int32_t metaStrToTargetStatus(const char* text, std::int32_t length);

// Total size of a BER length field and the value it announces; 0 when it cannot be read.
std::int32_t metaGetKlvBerLen(const std::uint8_t* bytes, std::int32_t available, std::int32_t* lengthBytes);
// 1 ASCII essence mark, 2 UTF-16BE essence mark, 0 any other key, -1 no key.
std::int32_t metaGetEmKeyKind(const std::uint8_t* key);
// Clears the flag bits the rate does not use, then checks the digits.
std::int32_t metaChkLtcValue(std::int32_t rate, std::uint32_t* value);
