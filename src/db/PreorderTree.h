#pragma once
// A tree kept in a table as a pre-order sequence, without parent references: the order column numbers
// the nodes 1..n in a parent-before-children walk of the whole forest, the layer column holds each
// node's depth (1 for a top-level node). A node's subtree is the node and the run after it with a
// greater layer; its parent is the nearest node before it with a smaller layer.
//
// The operations address nodes by their order number and work on the main database, inside the
// caller's transaction (none opens one). Table and column names are the caller's fixed identifiers.
// Out parameters are written only on success.

#include <string>
#include <vector>

#include "util/Text.h"

// The node's layer and the order number of the last node of its subtree. 1, or 0 when there is no such
// node or a query fails.
int TreeSubtreeEnd(int order, int& layer, int& subtreeEnd, const std::string& table,
                   const std::string& orderColumn, const std::string& layerColumn);
// Where a new last child of the parent goes (its subtree end + 1) and the parent's layer. The caller
// moves every order number from there up by one and inserts the child with layer + 1. 1, or 0 as
// TreeSubtreeEnd.
int TreeInsertPosition(int parentOrder, int& layer, int& insertPosition, const std::string& table,
                       const std::string& orderColumn, const std::string& layerColumn);
// The parent's order number. 1, or 0 for a root, an unknown node or a failed query.
int TreeParentOrder(int order, int& parentOrder, const std::string& table, const std::string& orderColumn,
                    const std::string& layerColumn);
// Deletes the nodes first..last (a node and its subtree end) and moves the later nodes up by the number
// of nodes deleted, so the numbering stays without gaps; a range holding no node changes nothing.
// 1, or 0 when a statement fails.
int TreeDeleteSubtree(int first, int last, const std::string& table, const std::string& orderColumn);
// Appends the order numbers of the node's direct children, in order. 1, or 0 as TreeSubtreeEnd.
int TreeLayerNodes(int order, std::vector<int>& children, const std::string& table,
                   const std::string& orderColumn, const std::string& layerColumn);
// Appends the path from the root down to the node, one row of one text ("%d") per node. 1, or 0 when
// the node does not exist.
int TreeCountLayer(int order, RowList& path, const std::string& table, const std::string& orderColumn,
                   const std::string& layerColumn);
// Appends every node named by the first value of an input row together with all its ancestors, each
// once, each ancestor before its descendants, in the order first met. 1 when something was appended.
int TreeBuildLayerMap(const RowList& nodes, RowList& out, const std::string& table,
                      const std::string& orderColumn, const std::string& layerColumn);
