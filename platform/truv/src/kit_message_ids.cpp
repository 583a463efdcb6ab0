/*
 * Expands the identifier list into one static table, whose first entry and length are handed to
 * the caller.
 */
#include "truv/kit_message_ids.h"

namespace truv {

const MessageIdName* kitMessageIdNames(std::size_t& count) {
    static const MessageIdName table[] = {
#define VERIDANE_MESSAGE_ID(sym, text, name) {sym, name},
#include "truv/kit_message_ids.def"
#undef VERIDANE_MESSAGE_ID
    };
    count = sizeof(table) / sizeof(table[0]);
    return table;
}

}  // namespace truv
