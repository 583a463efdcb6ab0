#pragma once
// Records of the box tree and the list operations every module shares. Lists are singly
// linked, appended at the tail (file order) and addressed 1-based.

#include "core/mp4reader/zq7_internal.h"

// offset 0 means absent: a payload always follows a header, so it is never at 0.
struct zq7_extent {
  uint64_t offset;
  uint64_t size;
};

struct zq7_box_header {
  uint32_t type;
  uint64_t start;
  uint64_t size;  // clamped to the parent
  uint64_t payload_offset;
  uint64_t payload_size;
};

// ---- maker's uuid boxes ----

constexpr uint32_t kZq7NoEntryCount = 0xFFFFFFFFu;

struct zq7_child_entry {
  uint32_t type;
  uint32_t entry_count;  // kZq7NoEntryCount unless "MTDF" / "MTDT"
  zq7_extent box;
  zq7_extent payload;
  zq7_extent body;
  zq7_child_entry* next;
};

struct zq7_maker_box {
  zq7_extent box;
  zq7_extent payload;  // after the 16-byte extended type
  zq7_child_entry* head;
  zq7_child_entry* tail;
};

// ---- random access ----

struct zq7_tfra_entry {
  zq7_extent payload;
  uint32_t version_flags;
  uint32_t track_id;
  uint32_t length_sizes;
  uint32_t entry_count;  // clamped to what the payload holds
  zq7_extent entries;
  zq7_tfra_entry* next;
};

struct zq7_random_access {
  zq7_extent box;
  zq7_extent payload;
  zq7_tfra_entry* head;
  zq7_tfra_entry* tail;
};

// ---- movie ----

struct zq7_trex_entry {
  zq7_extent payload;
  uint32_t track_id;
  uint32_t default_sample_description_index;
  uint32_t default_sample_duration;
  uint32_t default_sample_size;
  uint32_t default_sample_flags;
  zq7_trex_entry* next;
};

struct zq7_pssh_entry {
  zq7_extent box;
  zq7_extent payload;
  uint8_t system_id[16];
  zq7_extent data;
  zq7_pssh_entry* next;
};

struct zq7_track_record {
  zq7_extent box;
  zq7_extent payload;
  zq7_extent track_header;
  uint32_t track_id;
  zq7_extent media_header;
  uint32_t media_timescale;
  uint64_t media_duration;
  zq7_extent handler;
  uint32_t handler_type;
  zq7_extent handler_name;
  zq7_maker_box usmt;  // box extent stays 0 at track level
  zq7_track_record* next;
};

struct zq7_movie_record {
  zq7_extent box;
  zq7_extent payload;
  zq7_extent movie_header;
  uint32_t timescale;
  zq7_extent ainf_payload;
  uint32_t ainf_profile_version;
  zq7_extent ainf_body;
  zq7_extent iods_payload;
  zq7_extent iods_body;
  zq7_extent meta_payload;
  zq7_extent meta_body;
  zq7_track_record* tracks_head;
  zq7_track_record* tracks_tail;
  zq7_maker_box usmt;
  zq7_pssh_entry* pssh_head;
  zq7_pssh_entry* pssh_tail;
  zq7_extent free_box;
  zq7_extent free_payload;
  uint32_t ends_with_free;
  zq7_extent mehd_payload;
  uint64_t fragment_duration;
  zq7_trex_entry* trex_head;
  zq7_trex_entry* trex_tail;
};

struct zq7_fragment_node {
  zq7_extent box;
  zq7_fragment_node* next;
};

struct zq7_file_tree {
  zq7_extent file_type;
  zq7_extent progressive_download;
  zq7_extent progressive_download_body;
  zq7_extent base_location;
  zq7_maker_box profile;
  zq7_movie_record movie;
  zq7_extent file_meta;
  zq7_extent file_meta_body;
  zq7_random_access random_access;
  zq7_fragment_node* fragments_head;
  zq7_fragment_node* fragments_tail;
  zq7_maker_box mtsd;
  zq7_maker_box lici;
  zq7_maker_box second_extension;
  zq7_extent mdri_box;
  zq7_extent mdri_payload;
};

// ---- list operations ----

// Head and tail of a list that a query builds.
template <typename Node>
struct zq7_holder {
  Node* head;
  Node* tail;
};


template <typename Node>
void zq7_list_append(Node*& head, Node*& tail, Node* node) {
  node->next = nullptr;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
}

template <typename Node>
zq7_retcode zq7_list_count(const Node* head, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  uint32_t n = 0;
  for (; head; head = head->next) ++n;
  *out = n;
  return ZQ7_OK;
}

template <typename Node>
zq7_retcode zq7_list_count_type(const Node* head, uint32_t type, uint32_t* out) {
  if (!out) return ZQ7_ERR_ARGUMENT;
  uint32_t n = 0;
  for (; head; head = head->next) n += head->type == type ? 1 : 0;
  *out = n;
  return ZQ7_OK;
}

// Form A: 512 past the end; the output is optional (an existence test).
template <typename Node>
zq7_retcode zq7_list_nth_a(Node* head, uint32_t n, Node** out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  for (uint32_t i = 1; head && i < n; ++i) head = head->next;
  if (!head) return ZQ7_ERR_ABSENT;
  if (out) *out = head;
  return ZQ7_OK;
}

// Form B: success with a null node past the end.
template <typename Node>
zq7_retcode zq7_list_nth_b(Node* head, uint32_t n, Node** out) {
  if (n == 0 || !out) return ZQ7_ERR_ARGUMENT;
  for (uint32_t i = 1; head && i < n; ++i) head = head->next;
  *out = head;
  return ZQ7_OK;
}

template <typename Node>
zq7_retcode zq7_list_nth_of_type(Node* head, uint32_t type, uint32_t n, Node** out) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  uint32_t seen = 0;
  for (; head; head = head->next) {
    if (head->type == type && ++seen == n) {
      if (out) *out = head;
      return ZQ7_OK;
    }
  }
  return ZQ7_ERR_ABSENT;
}

// From the n-th node (inclusive), the first node that matches; 512 when none.
template <typename Node, typename Match>
zq7_retcode zq7_list_search_from(Node* head, uint32_t n, Match match, uint32_t* out_position,
                                 Node** out_node) {
  if (n == 0) return ZQ7_ERR_ARGUMENT;
  Node* node = nullptr;
  if (zq7_list_nth_a(head, n, &node) != ZQ7_OK) return ZQ7_ERR_ABSENT;
  for (uint32_t pos = n; node; node = node->next, ++pos) {
    if (match(*node)) {
      if (out_position) *out_position = pos;
      if (out_node) *out_node = node;
      return ZQ7_OK;
    }
  }
  return ZQ7_ERR_ABSENT;
}

// A filter of -1 matches every value of its 16-bit field.
inline bool zq7_filter_matches(int32_t filter, uint16_t value) {
  return filter == -1 || uint32_t(filter) == value;
}

// The first node whose running total of lengths exceeds value, with the total before it.
template <typename Node, typename Length>
zq7_retcode zq7_list_cumulative(Node* head, uint64_t value, Length length, Node** out_node,
                                uint64_t* out_start) {
  uint64_t total = 0;
  for (; head; head = head->next) {
    uint64_t next = total + length(*head);
    if (next < total) next = UINT64_MAX;  // a wrap still means "beyond value"
    if (next > value) {
      if (out_node) *out_node = head;
      if (out_start) *out_start = total;
      return ZQ7_OK;
    }
    total = next;
  }
  return ZQ7_ERR_ABSENT;
}

template <typename Node>
void zq7_list_release(zq7_com_t* c, Node*& head, Node*& tail) {
  while (head) {
    Node* next = head->next;
    zq7_free(c, head);
    head = next;
  }
  tail = nullptr;
}

zq7_retcode zq7_maker_box_release(zq7_com_t* c, zq7_maker_box* box);
zq7_retcode zq7_random_access_release(zq7_com_t* c, zq7_random_access* ra);
zq7_retcode zq7_movie_record_release(zq7_com_t* c, zq7_movie_record* movie);
zq7_retcode zq7_file_tree_release(zq7_com_t* c, zq7_file_tree* tree);
