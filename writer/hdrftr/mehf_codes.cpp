#include "writer/hdrftr/mehf_codes.h"

std::int32_t mehfCodeClass(std::int32_t code) {
    if (code == 0) return 0;
    if (code == -40100 || (code >= -40044 && code <= -40021) || code == -40011 || code == -40002 || code == -40001)
        return 1;
    return 2;
}
