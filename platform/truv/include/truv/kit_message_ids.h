#pragma once
// Identifiers of the findings the kit itself reports (stream, KLV, partition, metadata groups).

#include <cstddef>
#include "truv/uuid.h"

#define VERIDANE_MESSAGE_ID(sym, text, name) inline constexpr util::uuid sym = util::uuid::parse(text);
#include "truv/kit_message_ids.def"
#undef VERIDANE_MESSAGE_ID

namespace truv {

struct MessageIdName {
    util::uuid id;
    const char* name;
};

// Every kit identifier with its name, in table order; core's name table starts from this.
const MessageIdName* kitMessageIdNames(std::size_t& count);

}  // namespace truv
