/*
 * Exercises the list templates and the tree release on small hand-built lists, with expected
 * positions and totals worked out by hand. Each test makes its own Zq7Env, whose com context
 * allocates the nodes and later frees them. A local List wrapper appends copies of literal nodes
 * and releases them when it leaves scope, so it must be declared after the environment it refers
 * to. The last test skips the wrapper and fills a zq7_file_tree directly.
 */
#include "core/mp4reader/zq7_test_support.h"
#include "core/mp4reader/zq7_tree.h"

namespace {

struct Node {
  uint32_t type;
  uint16_t a, b;
  uint64_t length;
  Node* next;
};

struct List {
  Zq7Env& env;
  Node* head = nullptr;
  Node* tail = nullptr;
  List(Zq7Env& e, std::initializer_list<Node> nodes) : env(e) {
    for (const Node& n : nodes) {
      Node* node = zq7_new<Node>(env.com);
      *node = n;
      // The copy above also overwrote next, so linking has to come after it.
      zq7_list_append(head, tail, node);
    }
  }
  ~List() { zq7_list_release(env.com, head, tail); }
};

TEST(Zq7Tree, CountAndFetchForms) {
  Zq7Env env;
  List list(env, {{1, 0, 0, 0, nullptr}, {2, 0, 0, 0, nullptr}, {1, 0, 0, 0, nullptr}});
  uint32_t n = 9;
  EXPECT_EQ(zq7_list_count(list.head, &n), ZQ7_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(zq7_list_count_type(list.head, 1, &n), ZQ7_OK);
  EXPECT_EQ(n, 2u);
  // nullptr carries no node type to deduce from, hence the explicit template argument.
  EXPECT_EQ(zq7_list_count<Node>(nullptr, &n), ZQ7_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(zq7_list_count(list.head, nullptr), ZQ7_ERR_ARGUMENT);

  Node* out = nullptr;
  EXPECT_EQ(zq7_list_nth_a(list.head, 0, &out), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_list_nth_a(list.head, 3, &out), ZQ7_OK);
  EXPECT_EQ(out, list.tail);
  EXPECT_EQ(zq7_list_nth_a<Node>(list.head, 3, nullptr), ZQ7_OK);
  EXPECT_EQ(zq7_list_nth_a(list.head, 4, &out), ZQ7_ERR_ABSENT);
  // out still points at the tail here, because the absent result wrote nothing; the null seen next
  // therefore comes from form B.
  EXPECT_EQ(zq7_list_nth_b(list.head, 4, &out), ZQ7_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(zq7_list_nth_b(list.head, 0, &out), ZQ7_ERR_ARGUMENT);
  EXPECT_EQ(zq7_list_nth_of_type(list.head, 1, 2, &out), ZQ7_OK);
  EXPECT_EQ(out, list.tail);
  EXPECT_EQ(zq7_list_nth_of_type(list.head, 2, 2, &out), ZQ7_ERR_ABSENT);
  EXPECT_EQ(zq7_list_nth_of_type(list.head, 2, 0, &out), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Tree, SearchFromPositionWithWildcardFilters) {
  Zq7Env env;
  List list(env, {{7, 1, 2, 0, nullptr}, {7, 3, 4, 0, nullptr}, {8, 3, 4, 0, nullptr},
                  {7, 3, 9, 0, nullptr}});
  auto search = [&](uint32_t from, int32_t f1, int32_t f2, uint32_t* pos) {
    return zq7_list_search_from(
        list.head, from,
        [&](const Node& n) {
          return n.type == 7 && zq7_filter_matches(f1, n.a) && zq7_filter_matches(f2, n.b);
        },
        pos, static_cast<Node**>(nullptr));
  };
  uint32_t pos = 0;
  EXPECT_EQ(search(1, -1, -1, &pos), ZQ7_OK);
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(search(2, 3, -1, &pos), ZQ7_OK);
  EXPECT_EQ(pos, 2u);
  // Entry 3 has type 8, so a search starting there passes over it and reports 4, a position
  // counted from the list head and not from the starting point.
  EXPECT_EQ(search(3, -1, -1, &pos), ZQ7_OK);
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(search(1, -1, 5, &pos), ZQ7_ERR_ABSENT);
  EXPECT_EQ(search(5, -1, -1, &pos), ZQ7_ERR_ABSENT);
  EXPECT_EQ(search(0, -1, -1, &pos), ZQ7_ERR_ARGUMENT);
}

TEST(Zq7Tree, CumulativeSearchUsesStrictExceeds) {
  Zq7Env env;
  List list(env, {{0, 0, 0, 10, nullptr}, {0, 0, 0, 20, nullptr}});
  auto length = [](const Node& n) { return n.length; };
  // Lengths 10 and 20 cover the values 0 to 9 and 10 to 29. Value 10 already belongs to the second
  // node, and 30 is past both.
  struct Case {
    uint64_t value;
    zq7_retcode rc;
    int index;
    uint64_t start;
  } cases[] = {{0, ZQ7_OK, 0, 0}, {9, ZQ7_OK, 0, 0}, {10, ZQ7_OK, 1, 10},
               {29, ZQ7_OK, 1, 10}, {30, ZQ7_ERR_ABSENT, -1, 0}};
  for (const Case& c : cases) {
    Node* out = nullptr;
    uint64_t start = 99;
    EXPECT_EQ(zq7_list_cumulative(list.head, c.value, length, &out, &start), c.rc) << c.value;
    if (c.rc == ZQ7_OK) {
      EXPECT_EQ(out, c.index == 0 ? list.head : list.tail) << c.value;
      EXPECT_EQ(start, c.start) << c.value;
    }
  }
}

TEST(Zq7Tree, FileTreeReleaseIsRepeatable) {
  Zq7Env env;
  zq7_file_tree tree{};
  for (int i = 0; i < 2; ++i) {
    zq7_list_append(tree.profile.head, tree.profile.tail, zq7_new<zq7_child_entry>(env.com));
    zq7_list_append(tree.fragments_head, tree.fragments_tail,
                    zq7_new<zq7_fragment_node>(env.com));
    zq7_list_append(tree.random_access.head, tree.random_access.tail,
                    zq7_new<zq7_tfra_entry>(env.com));
    zq7_list_append(tree.lici.head, tree.lici.tail, zq7_new<zq7_child_entry>(env.com));
  }
  EXPECT_EQ(zq7_file_tree_release(env.com, &tree), ZQ7_OK);
  EXPECT_EQ(tree.profile.head, nullptr);
  EXPECT_EQ(tree.fragments_tail, nullptr);
  // The first release left null heads, so this pass finds nothing to free.
  EXPECT_EQ(zq7_file_tree_release(env.com, &tree), ZQ7_OK);
  EXPECT_EQ(zq7_file_tree_release(env.com, nullptr), ZQ7_OK);
  EXPECT_EQ(zq7_file_tree_release(nullptr, &tree), ZQ7_ERR_ARGUMENT);
}

}  // namespace
