/*
 * Gives fragment tests two ways into a fragmented file held as bytes. FragFixture works below the
 * play handle: it parses the box tree, reads a context for each track and pairs it with a fragment
 * state, so that lookups can run under a chosen memory budget. FragPlay opens a real handle and
 * looks samples up through it. In both, env supplies the stream and the com object that the rest
 * depends on, and rc tells whether the setup worked.
 */
#pragma once
// A parsed fragmented file with the per-track fragment states the lookups need.

#include <memory>
#include <vector>

#include "testing/boxwriter/fragment_writer.h"
#include "core/mp4reader/zq7_fragment_index.h"
#include "core/mp4reader/zq7_play.h"
#include "core/mp4reader/zq7_test_support.h"

struct FragFixture {
  Zq7Env env;
  zq7_file_tree tree{};
  // Held by pointer because the contexts are chained through next and file keeps the address of
  // the first: growing the vector must not move them.
  std::vector<std::unique_ptr<zq7_track_context>> contexts;
  std::vector<zq7_fragment_track_state> frags;
  zq7_frag_file file{};
  zq7_retcode rc = ZQ7_OK;

  explicit FragFixture(const boxwriter::Bytes& bytes, uint64_t budget = 1 << 20, uint64_t share = 1 << 16)
      : env(bytes) {
    zq7_parse_flags flags{1, 0};
    rc = zq7_parse_top_level(env.com, env.s(), &flags, 0, bytes.size(), &tree);
    // Leaves contexts, frags and file empty, so lookups need rc to be ZQ7_OK first.
    if (rc != ZQ7_OK) return;
    uint32_t n = 1;
    zq7_track_context* tail = nullptr;
    for (zq7_track_record* r = tree.movie.tracks_head; r; r = r->next, ++n) {
      contexts.push_back(std::make_unique<zq7_track_context>());
      zq7_track_context* x = contexts.back().get();
      x->track_number = n;
      EXPECT_EQ(zq7_read_track_box(env.com, env.s(), r->payload.offset, r->payload.size, nullptr, x), ZQ7_OK);
      if (tail) tail->next = x;
      tail = x;
      zq7_fragment_track_state f{};
      f.budget.limit = budget;
      f.time_index_share = share;
      frags.push_back(f);
    }
    // Without a fragment the first moof offset becomes 0, the value the shared walk takes as "no
    // fragments".
    file = zq7_frag_file{env.com, env.s(), &tree.movie, contexts.empty() ? nullptr : contexts[0].get(),
                         &tree.random_access, tree.fragments_head ? tree.fragments_head->box.offset : 0,
                         bytes.size()};
  }
  ~FragFixture() {
    for (auto& f : frags) zq7_release_track_fragments(env.com, &f, true);
    for (auto& x : contexts) zq7_release_track_context(env.com, x.get());
    zq7_file_tree_release(env.com, &tree);
  }
  // Track numbers start at 1; track 0 wraps to a huge index and at() throws.
  zq7_fragment_track_state& frag(uint32_t track) { return frags.at(track - 1); }
  zq7_frag_lookup lookup(uint32_t track, uint32_t mode = 1) {
    const zq7_track_record* r = tree.movie.tracks_head;
    for (uint32_t i = 1; i < track; ++i) r = r->next;
    return zq7_frag_lookup{&file, track, r->media_duration, mode, &frag(track), nullptr};
  }
  zq7_retcode sample(uint32_t track, uint64_t t, zq7_frag_sample* out, uint32_t chunk = 0) {
    zq7_frag_lookup l = lookup(track);
    return zq7_frag_sample_by_time(&l, t, 1, chunk, out);
  }
};

// A play handle over a fragmented file in fragment mode 0 or 1, every track selected.
struct FragPlay {
  Zq7Env env;
  zq7_play_t* play = nullptr;
  zq7_retcode rc = ZQ7_OK;
  FragPlay(const boxwriter::Bytes& bytes, uint32_t mode) : env(bytes) {
    zq7_play_init_opt o{0, 50, 0, mode};
    uint32_t mask = 0, tracks = 0;
    rc = zq7_play_open(env.com, env.s(), &o, &play, &mask);
    EXPECT_EQ(rc, ZQ7_OK);
    if (rc == ZQ7_OK) {
      EXPECT_EQ(zq7_play_get_track_num(play, &tracks), ZQ7_OK);
    }
    // After a failed open tracks is still 0, so nothing is selected on a null handle.
    for (uint32_t t = 1; t <= tracks; ++t) EXPECT_EQ(zq7_play_use_track(play, t), ZQ7_OK);
  }
  ~FragPlay() { zq7_play_close(play); }
  zq7_retcode lookup(uint32_t track, uint64_t t, uint64_t* at, zq7_play_sample_info* info) {
    return zq7_play_get_sample_info_by_mediatime(play, track, t, 1, 1, at, info);
  }
};
