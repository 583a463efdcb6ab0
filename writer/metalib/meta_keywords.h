#pragma once
// Code tables of the metadata documents' attribute values and the shared text utilities.

#include <cstdint>

std::int32_t metaStrToFps(const char* text, std::int32_t length);
std::int32_t metaStrToAspectRatio(const char* text, std::int32_t length);
std::int32_t metaStrToVideoRecPort(const char* text, std::int32_t length);
std::int32_t metaStrToAudioCodec(const char* text, std::int32_t length);
std::int32_t metaStrToAudioRecPort(const char* text, std::int32_t length);
std::int32_t metaStrToAudioCh(const char* text, std::int32_t length);
std::int32_t metaStrToSamplingRate(const char* text, std::int32_t length);
std::int32_t metaStrToRtMetaType(const char* text, std::int32_t length);
std::int32_t metaStrToBool(const char* text, std::int32_t length);
std::int32_t metaStrToSubStreamCodec(const char* text, std::int32_t length);
std::int32_t metaStrToVideoCodec(const char* text, std::int32_t length);
// Distinct codes of a space-separated list in order of first appearance; -1 on an unknown text.
std::int32_t metaStrListToFps(const char* text, std::int32_t* out, std::int32_t outMax);
std::int32_t metaStrListToVideoCodec(const char* text, std::int32_t* out, std::int32_t outMax);

// Texts of the codes (for the writers); null outside a table.
const char* metaFpsText(std::int32_t code);
const char* metaVideoCodecText(std::int32_t code);

std::int32_t metaIsUnknownStr(const char* text);
std::int32_t metaGetChBit(std::int32_t channelCode);
std::int32_t metaGetChNo(std::int32_t value, std::int32_t* slots, std::int32_t channelCode);
std::int32_t metaChkDateTime(char* out, const char* text, std::int32_t length);
std::int32_t metaIsAsciiStr(const char* text, std::int32_t length);
std::int32_t metaSetStrforSrlz(char* buffer, std::int32_t size, const char* source, std::int32_t length,
                               std::int32_t position);
std::int32_t metaChkHexStr(char* text, std::int32_t length);

constexpr std::int32_t kMetaEscapeBufferSize = 12283;
struct MetaEscaped {
    const char* start;
    std::int32_t length;
    std::int32_t next;
};
// Appends the escaped text at *position of a kMetaEscapeBufferSize buffer. META_OK, or
// META_OUTOFMEMORY (nothing appended) when the escaped text does not fit.
std::int32_t metaXmlEscapeText(std::int32_t* position, const char* source, std::int32_t sourceLength,
                               char* buffer, MetaEscaped* out);

constexpr int kMetaNamespaceVerCount = 11;
void metaInitNamespaceVerTbl();
std::int32_t metaNamespaceVer(int kind);
std::int32_t metaGetNamespaceVer(const char* text, std::int32_t start, std::int32_t end);
const char* metaNsGetVersionSuffix(std::int32_t version, std::int32_t minimum);
