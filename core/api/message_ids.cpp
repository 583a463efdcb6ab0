/*
 * Expands message_ids.def into a static table, so a row added there reaches both the table and its
 * count.
 */
#include "core/api/message_ids.h"

namespace velk {
namespace veridane {

const truv::MessageIdName* coreMessageIdNames(std::size_t& count) {
    static const truv::MessageIdName table[] = {
#define VERIDANE_MESSAGE_ID(sym, text, name) {sym, name},
#include "core/api/message_ids.def"
#undef VERIDANE_MESSAGE_ID
    };
    count = sizeof(table) / sizeof(table[0]);
    return table;
}

}  // namespace veridane
}  // namespace velk
