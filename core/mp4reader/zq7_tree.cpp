// Release of the box tree. Heads and tails are cleared so a second release is harmless.

#include "core/mp4reader/zq7_tree.h"

// Frees only the child entries. The box record belongs to the structure that embeds it, and its
// extents keep their values.
zq7_retcode zq7_maker_box_release(zq7_com_t* c, zq7_maker_box* box) {
  if (!c) return ZQ7_ERR_ARGUMENT;
  if (box) zq7_list_release(c, box->head, box->tail);
  return ZQ7_OK;
}

zq7_retcode zq7_random_access_release(zq7_com_t* c, zq7_random_access* ra) {
  if (!c) return ZQ7_ERR_ARGUMENT;
  if (ra) zq7_list_release(c, ra->head, ra->tail);
  return ZQ7_OK;
}

zq7_retcode zq7_movie_record_release(zq7_com_t* c, zq7_movie_record* movie) {
  if (!c) return ZQ7_ERR_ARGUMENT;
  if (!movie) return ZQ7_OK;
  zq7_maker_box_release(c, &movie->usmt);
  // Each track embeds its own usmt box and zq7_list_release frees nothing but nodes, so these
  // child lists have to go while the tracks can still be walked.
  for (zq7_track_record* t = movie->tracks_head; t; t = t->next) zq7_maker_box_release(c, &t->usmt);
  zq7_list_release(c, movie->tracks_head, movie->tracks_tail);
  zq7_list_release(c, movie->trex_head, movie->trex_tail);
  zq7_list_release(c, movie->pssh_head, movie->pssh_tail);
  return ZQ7_OK;
}

// A null context is the one error the nested calls can return, and it is ruled out first, so their
// results are dropped.
zq7_retcode zq7_file_tree_release(zq7_com_t* c, zq7_file_tree* tree) {
  if (!c) return ZQ7_ERR_ARGUMENT;
  if (!tree) return ZQ7_OK;
  zq7_maker_box_release(c, &tree->profile);
  zq7_movie_record_release(c, &tree->movie);
  zq7_random_access_release(c, &tree->random_access);
  zq7_list_release(c, tree->fragments_head, tree->fragments_tail);
  zq7_maker_box_release(c, &tree->mtsd);
  zq7_maker_box_release(c, &tree->lici);
  zq7_maker_box_release(c, &tree->second_extension);
  return ZQ7_OK;
}
