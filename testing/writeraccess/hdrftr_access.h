#pragma once
// What the writer's tests change in the header/footer engine: the non-real-time item parser and
// the UUID generator's clock.

#include <cstdint>
#include "writer/hdrftr/mehf_judge_nrt.h"
#include "writer/hdrftr/mxf_uid_gen.h"

struct HdrFtrTestAccess {
    // Null restores the library's parser.
    static void setNrtItemParser(MehfNrtItemParser parser) { MehfNrtTestHooks::setItemParser(parser); }
    static void setUidClock(std::int64_t second, std::uint64_t counter) { MxfUidGenTestHooks::setClock(second, counter); }
};
