// The pre-order tree on the example forest: A(1) with children B(2) and C(4), B's child D(3), and a
// second root E(5).

#include "db/PreorderTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/EnvFixture.h"

namespace {

const char* const kTable = "TREE_NODE";

class PreorderTreeTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        // ORDER_NUM numbers the rows in pre-order from 1 and LAYER is the depth, 1 for a root. A
        // subtree is therefore a run of rows: it goes on until the next row whose LAYER is not
        // greater than that of its top node. For A that is rows 1 to 4, as E at 5 is back on layer
        // 1.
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
        RowList rows;
        EXPECT_TRUE(Env().tryGetRows("select NAME, LAYER from TREE_NODE order by ORDER_NUM", rows));
        for (const StringList& row : rows)
            text += (text.empty() ? "" : " ") + row[0] + ":" + row[1];
        return text;
    }

    // What a caller does with an insert position: make room, then insert.
    void InsertNode(const std::string& name, int position, int layer) {
        // The shift has to come before the insert, or two rows would share a number. With position
        // 4, C moves from 4 to 5 and E from 5 to 6, which leaves 4 free.
        ASSERT_EQ(Env().updateDB("update TREE_NODE set ORDER_NUM = ORDER_NUM + 1 where ORDER_NUM >= " +
                                 std::to_string(position)),
                  0);
        ASSERT_EQ(Env().compileDB("insert into TREE_NODE values(?, ?, ?)",
                                  {name, std::to_string(position), std::to_string(layer)}),
                  0);
    }

    // Gives the order numbers from the root down to the node, joined by commas. A failed statement
    // and a missing node get texts of their own, so neither can pass for a path.
    std::string Path(int order) {
        RowList path;
        std::string text;
        bool found = false;
        if (!TreeCountLayer(order, found, path, kTable, "ORDER_NUM", "LAYER"))
            return "failed";
        if (!found)
            return "none";
        for (const StringList& row : path)
            text += (text.empty() ? "" : ",") + row[0];
        return text;
    }
};

TEST_F(PreorderTreeTest, SubtreeEndsParentsChildrenAndPaths) {
    struct Case {
        int order;
        bool found;  // of TreeSubtreeEnd
        int layer;
        int end;
        int parent;  // 0 for none
        const char* children;
        const char* path;
    };
    // The parent is the nearest earlier row one layer up: for C (4, layer 2) the search passes D
    // and B and stops at A, so 1. Node 9 does not exist, yet its parent reads 0 just as a root's
    // does; a caller that must tell the two apart has to look at found from another call.
    const Case cases[] = {
        {1, true, 1, 4, 0, "2,4", "1"}, {2, true, 2, 3, 1, "3", "1,2"}, {3, true, 3, 3, 2, "", "1,2,3"},
        {4, true, 2, 4, 1, "", "1,4"},  {5, true, 1, 5, 0, "", "5"},    {9, false, -1, -1, 0, "-", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.order));
        int layer = -1;
        int end = -1;
        // Starts as the opposite of the expected answer, so a call that forgot to set it would be
        // noticed.
        bool found = !c.found;
        EXPECT_TRUE(TreeSubtreeEnd(c.order, found, layer, end, kTable, "ORDER_NUM", "LAYER"));
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(layer, c.layer);
        EXPECT_EQ(end, c.end);
        int parent = -1;
        EXPECT_TRUE(TreeParentOrder(c.order, parent, kTable, "ORDER_NUM", "LAYER"));
        EXPECT_EQ(parent, c.parent);
        std::vector<int> children;
        // The dash stays when the node is missing, which keeps that case apart from a leaf, whose
        // list is empty text.
        std::string childText = "-";
        ASSERT_TRUE(TreeLayerNodes(c.order, found, children, kTable, "ORDER_NUM", "LAYER"));
        if (found) {
            childText.clear();
            for (int child : children)
                childText += (childText.empty() ? "" : ",") + std::to_string(child);
        }
        EXPECT_EQ(childText, c.children);
        EXPECT_EQ(Path(c.order), c.path);
    }

    RowList map;
    // The map joins the paths of the given nodes: 3 brings 1, 2, 3 and 4 brings 1, 4. Node 1
    // appears once although both paths hold it, and the missing 9 adds nothing and is no failure.
    EXPECT_TRUE(TreeBuildLayerMap({{"3"}, {"4"}, {"9"}}, map, kTable, "ORDER_NUM", "LAYER"));
    std::string mapText;
    for (const StringList& row : map)
        mapText += row[0] + " ";
    EXPECT_EQ(mapText, "1 2 3 4 ");
    RowList none;
    EXPECT_TRUE(TreeBuildLayerMap({{"9"}}, none, kTable, "ORDER_NUM", "LAYER"));
    EXPECT_TRUE(none.empty());
}

// Every read of the tree tells a failed statement from a node that is not there: under a fault at any
// of its statements an operation answers false, never "no such node", "a root" or "no children".
TEST_F(PreorderTreeTest, AFailedReadIsNoMissingNode) {
    const std::string file = Env().connection.GetFilePath();
    struct Operation {
        const char* what;
        std::function<bool()> run;
    };
    // Shared result variables: this test judges the operations by their return value alone.
    int layer = 0, end = 0, parent = 0;
    bool found = false;
    std::vector<int> children;
    RowList rows;
    const Operation operations[] = {
        {"subtree end", [&] { return TreeSubtreeEnd(2, found, layer, end, kTable, "ORDER_NUM", "LAYER"); }},
        {"insert position",
         [&] { return TreeInsertPosition(1, found, layer, end, kTable, "ORDER_NUM", "LAYER"); }},
        {"parent", [&] { return TreeParentOrder(3, parent, kTable, "ORDER_NUM", "LAYER"); }},
        {"children", [&] { return TreeLayerNodes(1, found, children, kTable, "ORDER_NUM", "LAYER"); }},
        {"path", [&] { return TreeCountLayer(3, found, rows, kTable, "ORDER_NUM", "LAYER"); }},
        {"layer map",
         [&] {
             return TreeBuildLayerMap({{"3"}, {"5"}}, rows, kTable, "ORDER_NUM", "LAYER");
         }},
        {"delete", [&] { return TreeDeleteSubtree(2, 3, kTable, "ORDER_NUM"); }},
    };
    for (const Operation& operation : operations) {
        // The transaction lets the delete run for real and be undone, so the next operation meets
        // the full forest again.
        ASSERT_EQ(Env().beginTransaction(), 0);
        // Position 0 makes no statement fail. This run just counts: DisarmStatementFault returns
        // how many statements the operation used, and the loop below then fails them one by one.
        ArmStatementFault(file, 0, StatementFault::IoError);
        ASSERT_TRUE(operation.run()) << operation.what;
        const long long statements = DisarmStatementFault();
        Env().rollbackTransaction();
        ASSERT_GT(statements, 0) << operation.what;
        for (long long k = 1; k <= statements; ++k) {
            SCOPED_TRACE(std::string(operation.what) + ", statement " + std::to_string(k));
            // Begin comes before arming and the rollback after disarming, so neither is counted or
            // hit by the fault, and k numbers the operation's own statements.
            ASSERT_EQ(Env().beginTransaction(), 0);
            ArmStatementFault(file, k, StatementFault::IoError);
            const bool ran = operation.run();
            DisarmStatementFault();
            EXPECT_FALSE(ran);
            Env().rollbackTransaction();
        }
    }
    EXPECT_EQ(Forest(), "A:1 B:2 D:3 C:2 E:1");
}

TEST_F(PreorderTreeTest, InsertingChildrenWhereThePositionsSay) {
    struct Case {
        const char* what;
        int parent;
        int after;  // insert after this child's subtree; 0 for the last child, -1 for the first
        const char* forest;
    };
    // With A as parent the subtree ends at 4, so a last child goes to 5 and E moves to 6. Under
    // the leaf D, which ends at its own number 3, X goes to 4 on layer 4.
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
        bool found = false;
        // Gives the parent's own layer, which is why the insert below uses layer + 1, and the
        // position just past the parent's subtree, which serves as it is for a last child.
        ASSERT_TRUE(TreeInsertPosition(c.parent, found, layer, position, kTable, "ORDER_NUM", "LAYER"));
        ASSERT_TRUE(found);
        if (c.after == -1) {
            // In pre-order a first child directly follows its parent, so under A it takes number 2
            // and B moves to 3.
            position = c.parent + 1;
        } else if (c.after > 0) {
            // A separate variable, because layer must go on holding the parent's layer for the
            // insert.
            int childLayer = 0;
            int end = 0;
            ASSERT_TRUE(TreeSubtreeEnd(c.after, found, childLayer, end, kTable, "ORDER_NUM", "LAYER"));
            ASSERT_TRUE(found);
            position = end + 1;
        }
        InsertNode("X", position, layer + 1);
        EXPECT_EQ(Forest(), c.forest);
        int parent = 0;
        // The parent stands before the insert position, so making room did not renumber it and its
        // old number can still be compared.
        EXPECT_TRUE(TreeParentOrder(position, parent, kTable, "ORDER_NUM", "LAYER"));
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
    // Deleting 2 to 3 takes out B and D, and the later rows move down by two: C from 4 to 2, E
    // from 5 to 3.
    const Case cases[] = {
        {2, 3, "A:1 C:2 E:1"},     {1, 4, "E:1"},
        {5, 5, "A:1 B:2 D:3 C:2"}, {7, 9, "A:1 B:2 D:3 C:2 E:1"},  // nothing there: nothing moves
        {4, 9, "A:1 B:2 D:3"},  // a range beyond the end moves nothing after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        ASSERT_EQ(Env().beginTransaction(), 0);
        EXPECT_TRUE(TreeDeleteSubtree(c.first, c.last, kTable, "ORDER_NUM"));
        EXPECT_EQ(Forest(), c.forest);
        // The numbering stays 1..n without gaps.
        EXPECT_EQ(Rows("select count(*) from TREE_NODE where ORDER_NUM > (select count(*) from TREE_NODE)"),
                  "0");
        Env().rollbackTransaction();
    }
    EXPECT_FALSE(TreeDeleteSubtree(1, 2, "MISSING", "ORDER_NUM"));
}

TEST_F(PreorderTreeTest, AnEmptyTableHasNoNodes) {
    ASSERT_EQ(Env().deleteDB("delete from TREE_NODE"), 0);
    // The value 7 shows that a missing node leaves layer and end as they were, so callers must
    // check found before using them.
    int layer = 7;
    int end = 7;
    bool found = true;
    EXPECT_TRUE(TreeSubtreeEnd(1, found, layer, end, kTable, "ORDER_NUM", "LAYER"));
    EXPECT_FALSE(found);
    EXPECT_EQ(layer, 7);
    EXPECT_EQ(end, 7);
    int position = 0;
    // Set back to true, since the call before left it false and would hide a call that does not
    // write it.
    found = true;
    EXPECT_TRUE(TreeInsertPosition(1, found, layer, position, kTable, "ORDER_NUM", "LAYER"));
    EXPECT_FALSE(found);
    RowList path;
    found = true;
    EXPECT_TRUE(TreeCountLayer(1, found, path, kTable, "ORDER_NUM", "LAYER"));
    EXPECT_FALSE(found);
    EXPECT_TRUE(path.empty());
}

}  // namespace
