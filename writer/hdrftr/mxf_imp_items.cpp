// Item table and local set items of the header metadata import.
#include "hdrftr/mehf_diag.h"
#include "hdrftr/mxf_imp.h"

void mxfImpDefaultTags(MxfParseWork*) {}
std::int64_t mxfImpPrimer(const std::uint8_t*, std::size_t len, MxfPartRec*, MxfParseWork*) {
    return static_cast<std::int64_t>(len);
}
std::int64_t mxfImpLocalItems(const std::uint8_t*, std::size_t len, std::int32_t, MxfPartRec*, MxfParseWork*) {
    return static_cast<std::int64_t>(len);
}
