#include "base/delete_linked.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A chain node that counts its destruction.
struct TNode {
  explicit TNode(int* deleted) : deleted(deleted) {}
  ~TNode() { ++*deleted; }
  TNode* link = nullptr;
  int* deleted;
};

// count nodes linked in order; the caller deletes them.
std::vector<TNode*> Chain(int count, int* deleted) {
  std::vector<TNode*> nodes;
  for (int i = 0; i < count; ++i) {
    nodes.push_back(new TNode(deleted));
    if (i > 0) nodes[i - 1]->link = nodes[i];
  }
  return nodes;
}

}  // namespace

TEST(DeleteLinked, DeletesFromTheHeadUpToButNotIncludingUntil) {
  int deleted = 0;
  std::vector<TNode*> nodes = Chain(5, &deleted);
  DeleteLinked(nodes[1], &TNode::link, nodes[3]);
  EXPECT_EQ(2, deleted);
  nodes[0]->link = nodes[3];
  DeleteLinked(nodes[0], &TNode::link);
  EXPECT_EQ(5, deleted);
  DeleteLinked<TNode>(nullptr, &TNode::link);
  EXPECT_EQ(5, deleted);
}

// A chain as long as a long performance's track: a recursion this deep
// would overflow the stack.
TEST(DeleteLinked, ALongChainIsDeletedInALoop) {
  int deleted = 0;
  std::vector<TNode*> nodes = Chain(1000000, &deleted);
  DeleteLinked(nodes.front(), &TNode::link);
  EXPECT_EQ(1000000, deleted);
}
