/*
 * Checks the exact text of the reply builders, where state "1" means success and "0" failure, then
 * parses one reply back with GetJsonPathValue.
 */
#include "json/JsonReply.h"

#include <gtest/gtest.h>

#include "json/JsonPath.h"

TEST(JsonReply, BuildsTheCommonReplies) {
    EXPECT_EQ(BuildSuccessReply(), R"({"state":"1"})");
    EXPECT_EQ(BuildFailureReply(), R"({"state":"0"})");
    EXPECT_EQ(BuildBadParameterReply(), R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(BuildFailureReply(kReplyDeleteFailed), R"({"state":"0","value":"删除失败"})");
    EXPECT_EQ(BuildSuccessReply("成功"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(BuildSuccessReplyJson(R"([["1","a"]])"), R"({"state":"1","value":[["1","a"]]})");
    // The first argument is a whole member, key included, while the two numbers come out as quoted
    // strings.
    EXPECT_EQ(BuildPagedReply(R"("value":[])", "12", "0"),
              R"({"state":"1","value":[],"count":"12","topRow":"0"})");
}

TEST(JsonReply, DataNeverBreaksAReply) {
    // A quote, a backslash, a line break and byte 1 must each be escaped inside a JSON string.
    const std::string message = "引号\"反斜杠\\换行\n控制\x01";
    std::string reply = BuildFailureReply(message);
    std::string state, value;
    ASSERT_TRUE(GetJsonPathValue(state, "state#", reply, 1));
    ASSERT_TRUE(GetJsonPathValue(value, "value#", reply, 1));
    EXPECT_EQ(state, "0");
    EXPECT_EQ(value, message);
    EXPECT_EQ(reply.find('\x01'), std::string::npos);  // no raw control character: strict readers refuse it
}
