#pragma once
// Identifiers of the findings reported by the core library; the kit's own are in truv.

#include <cstddef>
#include "truv/kit_message_ids.h"

#define VERIDANE_MESSAGE_ID(sym, text, name) inline constexpr util::uuid sym = util::uuid::parse(text);
#include "core/api/message_ids.def"
#undef VERIDANE_MESSAGE_ID

namespace velk {
namespace veridane {

// The core's identifiers with their names, in table order.
const truv::MessageIdName* coreMessageIdNames(std::size_t& count);

}  // namespace veridane
}  // namespace velk
