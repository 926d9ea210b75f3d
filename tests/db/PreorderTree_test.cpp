// The pre-order tree on the example forest: A(1) with children B(2) and C(4), B's child D(3), and a
// second root E(5).

#include "db/PreorderTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EnvFixture.h"

namespace {

const char* const kTable = "TREE_NODE";

class PreorderTreeTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(
            Env().insertDB("create table TREE_NODE(NAME TEXT, ORDER_NUM INTEGER, LAYER INTEGER);"
                           "insert into TREE_NODE values('A',1,1); insert into TREE_NODE values('B',2,2);"
                           "insert into TREE_NODE values('D',3,3); insert into TREE_NODE values('C',4,2);"
                           "insert into TREE_NODE values('E',5,1);"),
            0);
    }

    // The forest in order, as "NAME:LAYER" joined by blanks.
    std::string Forest() {
        std::string text;
        for (const StringList& row :
             CDatabaseHolder::getTableRows("select NAME, LAYER from TREE_NODE order by ORDER_NUM"))
            text += (text.empty() ? "" : " ") + row[0] + ":" + row[1];
        return text;
    }

    // What a caller does with an insert position: make room, then insert.
    void InsertNode(const std::string& name, int position, int layer) {
        ASSERT_EQ(Env().updateDB("update TREE_NODE set ORDER_NUM = ORDER_NUM + 1 where ORDER_NUM >= " +
                                 std::to_string(position)),
                  0);
        ASSERT_EQ(Env().compileDB("insert into TREE_NODE values(?, ?, ?)",
                                  {name, std::to_string(position), std::to_string(layer)}),
                  0);
    }

    std::string Path(int order) {
        RowList path;
        std::string text;
        if (!TreeCountLayer(order, path, kTable, "ORDER_NUM", "LAYER"))
            return "none";
        for (const StringList& row : path)
            text += (text.empty() ? "" : ",") + row[0];
        return text;
    }
};

TEST_F(PreorderTreeTest, SubtreeEndsParentsChildrenAndPaths) {
    struct Case {
        int order;
        int found;  // of TreeSubtreeEnd
        int layer;
        int end;
        int parent;  // 0 for none
        const char* children;
        const char* path;
    };
    const Case cases[] = {
        {1, 1, 1, 4, 0, "2,4", "1"}, {2, 1, 2, 3, 1, "3", "1,2"}, {3, 1, 3, 3, 2, "", "1,2,3"},
        {4, 1, 2, 4, 1, "", "1,4"},  {5, 1, 1, 5, 0, "", "5"},    {9, 0, -1, -1, 0, "-", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.order));
        int layer = -1;
        int end = -1;
        EXPECT_EQ(TreeSubtreeEnd(c.order, layer, end, kTable, "ORDER_NUM", "LAYER"), c.found);
        EXPECT_EQ(layer, c.layer);
        EXPECT_EQ(end, c.end);
        int parent = 0;
        EXPECT_EQ(TreeParentOrder(c.order, parent, kTable, "ORDER_NUM", "LAYER"), c.parent ? 1 : 0);
        EXPECT_EQ(parent, c.parent);
        std::vector<int> children;
        std::string childText = "-";
        if (TreeLayerNodes(c.order, children, kTable, "ORDER_NUM", "LAYER")) {
            childText.clear();
            for (int child : children)
                childText += (childText.empty() ? "" : ",") + std::to_string(child);
        }
        EXPECT_EQ(childText, c.children);
        EXPECT_EQ(Path(c.order), c.path);
    }

    RowList map;
    EXPECT_EQ(TreeBuildLayerMap({{"3"}, {"4"}, {"9"}}, map, kTable, "ORDER_NUM", "LAYER"), 1);
    std::string mapText;
    for (const StringList& row : map)
        mapText += row[0] + " ";
    EXPECT_EQ(mapText, "1 2 3 4 ");
    RowList none;
    EXPECT_EQ(TreeBuildLayerMap({{"9"}}, none, kTable, "ORDER_NUM", "LAYER"), 0);
}

TEST_F(PreorderTreeTest, InsertingChildrenWhereThePositionsSay) {
    struct Case {
        const char* what;
        int parent;
        int after;  // insert after this child's subtree; 0 for the last child, -1 for the first
        const char* forest;
    };
    const Case cases[] = {
        {"last child of A", 1, 0, "A:1 B:2 D:3 C:2 X:2 E:1"},
        {"first child of A", 1, -1, "A:1 X:2 B:2 D:3 C:2 E:1"},
        {"middle child of A, after B", 1, 2, "A:1 B:2 D:3 X:2 C:2 E:1"},
        {"child of the leaf D", 3, 0, "A:1 B:2 D:3 X:4 C:2 E:1"},
        {"last child of the last root", 5, 0, "A:1 B:2 D:3 C:2 E:1 X:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Env().beginTransaction(), 0);
        int layer = 0;
        int position = 0;
        ASSERT_EQ(TreeInsertPosition(c.parent, layer, position, kTable, "ORDER_NUM", "LAYER"), 1);
        if (c.after == -1) {
            position = c.parent + 1;
        } else if (c.after > 0) {
            int childLayer = 0;
            int end = 0;
            ASSERT_EQ(TreeSubtreeEnd(c.after, childLayer, end, kTable, "ORDER_NUM", "LAYER"), 1);
            position = end + 1;
        }
        InsertNode("X", position, layer + 1);
        EXPECT_EQ(Forest(), c.forest);
        int parent = 0;
        EXPECT_EQ(TreeParentOrder(position, parent, kTable, "ORDER_NUM", "LAYER"), 1);
        EXPECT_EQ(parent, c.parent);
        Env().rollbackTransaction();
    }
}

TEST_F(PreorderTreeTest, DeletingASubtreeClosesTheGap) {
    struct Case {
        int first;
        int last;
        const char* forest;
    };
    const Case cases[] = {
        {2, 3, "A:1 C:2 E:1"},     {1, 4, "E:1"},
        {5, 5, "A:1 B:2 D:3 C:2"}, {7, 9, "A:1 B:2 D:3 C:2 E:1"},  // nothing there: nothing moves
        {4, 9, "A:1 B:2 D:3"},  // a range beyond the end moves nothing after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        ASSERT_EQ(Env().beginTransaction(), 0);
        EXPECT_EQ(TreeDeleteSubtree(c.first, c.last, kTable, "ORDER_NUM"), 1);
        EXPECT_EQ(Forest(), c.forest);
        // The numbering stays 1..n without gaps.
        EXPECT_TRUE(
            Env().isCountZero("select count(*) from TREE_NODE where ORDER_NUM > (select count(*) from "
                              "TREE_NODE)"));
        Env().rollbackTransaction();
    }
    EXPECT_EQ(TreeDeleteSubtree(1, 2, "MISSING", "ORDER_NUM"), 0);
}

TEST_F(PreorderTreeTest, AnEmptyTableHasNoNodes) {
    ASSERT_EQ(Env().deleteDB("delete from TREE_NODE"), 0);
    int layer = 7;
    int end = 7;
    EXPECT_EQ(TreeSubtreeEnd(1, layer, end, kTable, "ORDER_NUM", "LAYER"), 0);
    EXPECT_EQ(layer, 7);
    EXPECT_EQ(end, 7);
    int position = 0;
    EXPECT_EQ(TreeInsertPosition(1, layer, position, kTable, "ORDER_NUM", "LAYER"), 0);
    RowList path;
    EXPECT_EQ(TreeCountLayer(1, path, kTable, "ORDER_NUM", "LAYER"), 0);
    EXPECT_TRUE(path.empty());
}

}  // namespace
