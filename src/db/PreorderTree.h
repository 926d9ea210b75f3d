#pragma once
// A tree kept in a table as a pre-order sequence, without parent references: the order column numbers
// the nodes 1..n in a parent-before-children walk of the whole forest, the layer column holds each
// node's depth (1 for a top-level node). A node's subtree is the node and the run after it with a
// greater layer; its parent is the nearest node before it with a smaller layer.
//
// The operations address nodes by their order number and work on the main database, inside the
// caller's transaction (none opens one). Table and column names are the caller's fixed identifiers.
// Out parameters are written only on success (and the node's values only when it is found).

#include <string>
#include <vector>

#include "util/Text.h"

// Each operation answers false when a query or statement failed (lastError() of the main database says
// why); a node that does not exist is no failure: it is told by `found`.

// The node's layer and the order number of the last node of its subtree; `found` false when there is no
// such node.
[[nodiscard]] bool TreeSubtreeEnd(int order, bool& found, int& layer, int& subtreeEnd,
                                  const std::string& table, const std::string& orderColumn,
                                  const std::string& layerColumn);
// Where a new last child of the parent goes (its subtree end + 1) and the parent's layer. The caller
// moves every order number from there up by one and inserts the child with layer + 1. `found` as
// TreeSubtreeEnd.
[[nodiscard]] bool TreeInsertPosition(int parentOrder, bool& found, int& layer, int& insertPosition,
                                      const std::string& table, const std::string& orderColumn,
                                      const std::string& layerColumn);
// The parent's order number; 0 for a root or an unknown node.
[[nodiscard]] bool TreeParentOrder(int order, int& parentOrder, const std::string& table,
                                   const std::string& orderColumn, const std::string& layerColumn);
// Deletes the nodes first..last (a node and its subtree end) and moves the later nodes up by the number
// of nodes deleted, so the numbering stays without gaps; a range holding no node changes nothing.
[[nodiscard]] bool TreeDeleteSubtree(int first, int last, const std::string& table,
                                     const std::string& orderColumn);
// Appends the order numbers of the node's direct children, in order. `found` as TreeSubtreeEnd.
[[nodiscard]] bool TreeLayerNodes(int order, bool& found, std::vector<int>& children,
                                  const std::string& table, const std::string& orderColumn,
                                  const std::string& layerColumn);
// Appends the path from the root down to the node, one row of one text ("%d") per node. `found` as
// TreeSubtreeEnd (nothing appended).
[[nodiscard]] bool TreeCountLayer(int order, bool& found, RowList& path, const std::string& table,
                                  const std::string& orderColumn, const std::string& layerColumn);
// Appends every node named by the first value of an input row together with all its ancestors, each
// once, each ancestor before its descendants, in the order first met; a node that does not exist adds
// nothing.
[[nodiscard]] bool TreeBuildLayerMap(const RowList& nodes, RowList& out, const std::string& table,
                                     const std::string& orderColumn, const std::string& layerColumn);
