#pragma once
// The movie box reader.

#include "mp4reader/zq7_tree.h"

zq7_retcode zq7_read_movie_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_movie_record* movie);
