#pragma once
// Texts of the enumerated values that the disc layout's XML files carry, and three small value
// rules the writers share.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "writer/metalib/meta_nrt_keys.h"

namespace NorlWriter {

// A code or text outside its table; value() is always 1.
class EnumTextError : public std::runtime_error {
public:
    EnumTextError() : std::runtime_error("enumerated value without text") {}
    int value() const { return 1; }
};

// The change tables' status texts (the metadata library's one table): empty for a code without
// text, 0 for a text outside the table.
std::wstring nrtStatusText(NrtStatusKind kind, std::int32_t code);
std::int32_t parseNrtStatus(NrtStatusKind kind, const std::wstring& text);

std::int32_t parseAudioCodec(const std::wstring& text);
std::wstring audioCodecText(std::int32_t code);
// 16 bits: 1 linear, 3 otherwise; 24 bits: 2 or 4; any other depth 0.
std::int32_t toAudioCodecType(std::int32_t linear, std::int32_t bits);

std::wstring recPortText(std::int32_t code);

std::int32_t parseFpsText(const std::wstring& text);
std::wstring fpsText(std::int32_t code);
std::wstring fpsTimecodeBase(std::int32_t code);
bool isFps50pOr59_94p(std::int32_t code);

// A metadata entry: its type code and, for code 0, its own type text.
struct MetaTypeRecord {
    std::int32_t code = 0;
    wchar_t ownText[32] = {};
};
std::wstring metaTypeText(const MetaTypeRecord& record);
std::wstring metaFileSuffix(std::int32_t code);

// Never fails: an unknown text reads as 1 ("basic").
std::int32_t parseRtMetaType(const std::wstring& text);
std::wstring rtMetaTypeText(std::int32_t code);

std::int32_t parseSubStreamType(const std::wstring& text);
std::wstring subStreamTypeText(std::int32_t code);

std::int32_t parseVideoCodec(const std::wstring& text);
std::wstring videoCodecText(std::int32_t code);

// Copies only when the text's UTF-8 form with its terminator takes at most size bytes.
bool copyTextIfUtf8Fits(wchar_t* destination, const std::wstring& text, std::size_t size);
// Bytes of the UTF-8 form of text, without a terminator.
std::size_t utf8Length(const std::wstring& text);

}  // namespace NorlWriter
