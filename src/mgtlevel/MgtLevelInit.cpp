#include "mgtlevel/MgtLevelInit.h"

#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/BusinessDataWipe.h"
#include "mgtlevel/MgtLevelCode.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kInitFailed = "初始管理级别失败";

// The refusal of a step that could not be done, with what it was doing.
std::string RefuseStep(const std::string& step) {
    return BuildFailureReply(std::string(kInitFailed) + "：" + step);
}
// Widths are stored one digit a layer, so the chosen code's length must fit one digit.
constexpr size_t kLongestCode = 9;
// km_system keeps at most six layers.
constexpr size_t kMostLayers = 6;

// The chosen level's length as the first width, the deeper widths after it; at most six, joined by ",".
std::string RebaseWidths(const std::string& widths, int layer, size_t codeLength) {
    const std::string rebased = std::to_string(codeLength) + widths.substr(static_cast<size_t>(layer) + 1);
    std::string joined;
    for (size_t i = 0; i < rebased.size() && i < kMostLayers; ++i)
        joined += std::string(i ? "," : "") + rebased[i];
    return joined;
}

// The layer names from the chosen layer down, empty names skipped, at most six.
std::string RebaseLayerNames(const std::string& levels, int layer) {
    StringList names;
    size_t start = 0;
    while (start <= levels.size()) {
        const size_t end = std::min(levels.find(',', start), levels.size());
        if (end > start)
            names.push_back(levels.substr(start, end - start));
        start = end + 1;
    }
    StringList kept;
    for (size_t i = static_cast<size_t>(layer); i < names.size() && kept.size() < kMostLayers; ++i)
        kept.push_back(names[i]);
    return JoinTexts(kept, ",");
}

// The mirror of the remaining tree: one IN_INDICATOR row per level, the indicator ids numbering the
// levels in the order the table yields them. The rows the set already holds go first: adding a level
// writes its row, and a rebuilt mirror taking the ids from 1 would meet them.
bool BuildMirror() {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord("--InitMgtLevel", "同步到指标表 begin");
    const bool built =
        env.deleteDB("delete from IN_INDICATOR where ISET_CODE='MGT_LEVEL'") == 0 &&
        env.createTable(
            "create temporary table MGT_LEVEL_TEMP as select ORDER_NUM,MGT_LEVEL_CODE,LAYER as "
            "LAYER,MGT_LEVEL_NAME from US_MGT_LEVEL") &&
        env.insertDB(
            "insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME) select "
            "'MGT_LEVEL',rowid,ORDER_NUM,MGT_LEVEL_CODE,LAYER,MGT_LEVEL_NAME from MGT_LEVEL_TEMP") == 0 &&
        env.dropTable("drop table if exists MGT_LEVEL_TEMP");
    env.TimeCostRecord("--InitMgtLevel", "同步到指标表 end");
    return built;
}

// Refuses a chosen code before anything is changed; the empty text when it may be used. `layer`
// receives its layer index and `widths` the stored code widths.
std::string CheckChosenCode(const std::string& code, std::string& widths, int& layer) {
    if (code.empty())
        return BuildFailureReply("传入参数不正确");
    if (!ReadMgtLevelWidths(widths))
        return RefuseStep("代码宽度未能读出");
    if (widths.empty())
        return BuildFailureReply("未得到系统初始管理级别");
    if (!ValidateMgtLevelCode(code, widths, layer))
        return BuildFailureReply("管理级别编码不符合规则");
    if (TrimAsciiSpace(code).size() > kLongestCode)
        return BuildFailureReply("管理级别编码超过" + std::to_string(kLongestCode) +
                                 "位，不能作为初始管理级别");
    bool exists = false;
    if (!GetSysEnv().tryHasRow("select 1 from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(code),
                               exists))
        return RefuseStep("级别未能读出");
    if (!exists)
        return BuildFailureReply("管理级别" + code + "不存在");
    return std::string();
}

}  // namespace

std::string InitMgtLevel(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "mgt_level_code#", parameter, 1);
    std::string widths;
    int layer = 0;
    const std::string refused = CheckChosenCode(code, widths, layer);
    if (!refused.empty())
        return refused;

    const std::string wiped = WipeBusinessData();
    if (wiped != BuildSuccessReply())
        return wiped;

    CGSysEnv& env = GetSysEnv();
    const std::string trimmed = TrimAsciiSpace(code);
    if (env.updateDB(
            "update km_system set VALUE = " + QuoteSqlText(RebaseWidths(widths, layer, trimmed.size())) +
            " where id='MGT_LEVEL_INIT'") != 0)
        return RefuseStep("新的代码宽度未能保存");
    if (env.deleteDB("delete from US_MGT_LEVEL where not (" +
                     BuildCodePrefixCondition("MGT_LEVEL_CODE", trimmed) + ")") != 0)
        return RefuseStep("不在" + code + "之下的级别未能删除");
    if (!LiftMgtLevelsToLayerOne())
        return RefuseStep("级别的层次未能调整");
    std::string levels;
    bool found = false;
    if (!env.tryGetFirstCell("select LEVELS from IN_INDICATOR_SET where ISET_CODE = 'MGT_LEVEL'", levels,
                             found))
        return RefuseStep("指标集MGT_LEVEL的层次名称未能读出");
    if (!found)
        return RefuseStep("没有指标集MGT_LEVEL");
    if (env.updateDB("update IN_INDICATOR_SET set LEVELS = " + QuoteSqlText(RebaseLayerNames(levels, layer)) +
                     " where ISET_CODE = 'MGT_LEVEL'") != 0)
        return RefuseStep("指标集MGT_LEVEL的层次名称未能保存");
    if (!BuildMirror())
        return RefuseStep("级别未能写入指标集MGT_LEVEL");
    const std::string closing =
        FinishMgtLevelChange(std::string(kInitFailed) + "：指标集MGT_LEVEL的修改时间未能保存");
    if (!closing.empty())
        return closing;
    if (!MoveMgtLevelAdministrators(QuoteSqlText(code)))
        return RefuseStep("管理员的级别未能改为" + code);
    return BuildSuccessReply("成功");
}
