#pragma once
// The error point store: the first failing check since the last exception names the failure,
// and the next NorlWriterException built on any thread carries that name away.

#include <cstdint>
#include "truv/uuid.h"
#include "writer/base/refusal_detail.h"

namespace NorlWriter {

namespace errorpoint {
inline constexpr util::uuid baseA = util::uuid::parse("b9e50000-83c8-11e5-88e9-00237d535bd8");
inline constexpr util::uuid baseB = util::uuid::parse("8e550000-929a-11e5-801b-00237d535bd8");

constexpr util::uuid make(const util::uuid& base, std::uint8_t category, std::uint8_t number) {
    util::uuid id = base;
    id.bytes[2] = category;
    id.bytes[3] = number;
    return id;
}
constexpr util::uuid A(std::uint8_t category, std::uint8_t number) { return make(baseA, category, number); }
constexpr util::uuid B(std::uint8_t category, std::uint8_t number) { return make(baseB, category, number); }

inline constexpr util::uuid empty = A(2, 3);
inline constexpr util::uuid headerAnalysis = A(9, 5);
inline constexpr util::uuid headerKagSize = A(4, 3);
inline constexpr util::uuid klvLengthForm = B(3, 4);
inline constexpr util::uuid bodyKagSize = A(5, 2);
inline constexpr util::uuid footerLengthForm = B(5, 2);
inline constexpr util::uuid footerKagSize = A(7, 2);
inline constexpr util::uuid bufferWriteTimeout = A(2, 6);
inline constexpr util::uuid readerFailedBeforeFooter = A(2, 2);
inline constexpr util::uuid clipObjectStatus = A(1, 2);
inline constexpr util::uuid headerBytesWait = A(2, 12);
inline constexpr util::uuid splitterHeaderAnalysis = A(9, 2);
inline constexpr util::uuid headerPackImport = A(9, 4);
inline constexpr util::uuid headerMetadataImport = A(9, 8);
inline constexpr util::uuid incompleteEditUnit = A(20, 2);
inline constexpr util::uuid missingFooter = A(8, 2);
inline constexpr util::uuid footerAnalysis = A(11, 2);
inline constexpr util::uuid footerMetadataImport = A(11, 4);
inline constexpr util::uuid footerPackImport = A(11, 5);
inline constexpr util::uuid mixedFormat = A(12, 2);
}  // namespace errorpoint

// Keeps the identifier only while the store holds nothing: the first failure wins.
void recordErrorPoint(const util::uuid& id);
// The same, with what the refusing check read; the detail goes with the identifier or not at all.
void recordErrorPoint(const util::uuid& id, const RefusalDetail& detail);
// A detail for a refusal whose error point a caller records later, or none; kept while the store
// holds neither.
void recordRefusalDetail(const RefusalDetail& detail);
// The frame a pending detail is about, when its check could not know it.
void noteRefusalFrame(std::int64_t frame);
bool hasErrorPoint();
// The stored identifier (the empty value when none); with reset the store is emptied.
// The detail recorded with it goes to *detail (Kind::None when none).
util::uuid takeErrorPoint(bool reset, RefusalDetail* detail = nullptr);

}  // namespace NorlWriter
