// Movie box reader. Its children are walked once the movie and track records land; until
// then the movie box is only located.

#include "mp4reader/zq7_movie.h"

zq7_retcode zq7_read_movie_box(zq7_com_t* c, void* stream, uint64_t payload_offset,
                               uint64_t payload_size, zq7_movie_record* movie) {
  if (!c || !stream || !movie) return ZQ7_ERR_ARGUMENT;
  (void)payload_offset;
  (void)payload_size;
  return ZQ7_OK;
}
