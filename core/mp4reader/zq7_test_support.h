/*
 * Gives each test its own reader context, allocation counter and in-memory stream, and lets test
 * failures print extents in readable form.
 */
#pragma once
// A reader context over the counting test platform, for the unit tests.

#include <gtest/gtest.h>

#include "testing/boxwriter/box_writer.h"
#include "testing/boxwriter/mem_platform.h"
#include "core/mp4reader/zq7_tree.h"

inline bool operator==(const zq7_extent& a, const zq7_extent& b) {
  return a.offset == b.offset && a.size == b.size;
}
inline std::ostream& operator<<(std::ostream& o, const zq7_extent& e) {
  return o << "{" << e.offset << ", " << e.size << "}";
}

struct Zq7Env {
  boxwriter::AllocStats stats;
  boxwriter::MemStream stream;
  zq7_com_t* com = nullptr;

  Zq7Env() {
    zq7_init table = boxwriter::memTable(&stats);
    EXPECT_EQ(zq7_com_create(&table, &com), ZQ7_OK);
  }
  explicit Zq7Env(const boxwriter::Bytes& bytes) : Zq7Env() { stream.data = bytes; }
  // The context goes first, because its own memory also counts as live until it is destroyed.
  ~Zq7Env() {
    zq7_com_destroy(com);
    EXPECT_EQ(stats.live, 0u) << "reader leaked memory";
  }
  void* s() { return &stream; }
};
