/*
 * Sorts result codes into three classes; finalisation outcomes such as -40091 land in class 2.
 */
#include "writer/hdrftr/mehf_codes.h"

std::int32_t mehfCodeClass(std::int32_t code) {
    if (code == 0) return 0;
    if (code == MEHF_W_REFERENCE || (code >= MEHF_W_KAG_ZERO && code <= MEHF_W_IDENTIFICATION) ||
        code == MEHF_W_VERSION || code == MEHF_W_SKIPPED || code == MEHF_W_FIRST)
        return 1;
    return 2;
}
