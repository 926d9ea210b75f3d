/*
 * Writes the sections of a rule package: chosen objects are selected from the database, written as
 * data, text and index files into a folder, and described by a JSON fragment appended to the
 * guide. A section parses its lists from the request, loads chosen codes or ids into working
 * tables in the temp schema, and selects against those tables through CSectionFiles, which also
 * remembers why something failed. The guide is extended only as the last step before success, so a
 * failed section leaves it unchanged; files written and counts added by then are not taken back
 * here.
 */
#include "rulepackage/RuleExportSections.h"

#include <map>
#include <utility>

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RulePackageFiles.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

// The working tables of one writer; dropped when it ends.
class CWorkingTables {
  public:
    explicit CWorkingTables(CDatabaseHolder& database) : database(database) {}
    // Runs on every way out of a section, early returns included, so a later section can use the
    // same table name again. The indicator, rule and summary sections all use rx_rl, and not with
    // the same column type.
    ~CWorkingTables() {
        for (const std::string& table : tables)
            DropCodeTable(database, table);
    }
    // A copy would hold the same names and drop each table a second time.
    CWorkingTables(const CWorkingTables&) = delete;
    CWorkingTables& operator=(const CWorkingTables&) = delete;

    // Codes load as TEXT, the default; ids that have been through ToIds are loaded as INTEGER by
    // the callers. The selections read the single column as CODE.
    bool Load(const std::string& table, const StringList& codes, const char* type = "TEXT") {
        // Noted before the load, so a table that was created but only partly filled is dropped
        // too.
        tables.push_back(table);
        return LoadCodeTable(database, table, codes, type);
    }
    bool Load(const std::string& table, const StringList& columns, const RowList& rows,
              const char* type = "TEXT") {
        tables.push_back(table);
        return LoadCodeTable(database, table, columns, rows, type);
    }

  private:
    // Held by reference: the holder must outlive this object, because the destructor still sends
    // the drops through it.
    CDatabaseHolder& database;
    StringList tables;
};

// Writes the files of one section and keeps the first reason it failed. A file that cannot be written
// (a full disk, an unwritable folder) answers the section's own message alone; a value that cannot travel
// adds why, after the message.
class CSectionFiles {
  public:
    // The folder is copied, but the database, the file list and the message are only referred to,
    // so they must stay valid as long as this object. The callers pass string literals or
    // constants as the message.
    CSectionFiles(CDatabaseHolder& database, const std::string& folder, StringList& files,
                  const char* failure)
        : database(database), folder(folder), files(files), failure(failure) {}

    // The path joins the file list only after a successful write, unlike the text files, which
    // Text lists in either case.
    bool Data(const std::string& name, const std::string& sql, const StringList& parameters = {}) {
        std::string refusal;
        if (!WritePackageDataFile(database, sql, parameters, folder + name, refusal))
            return Fail(refusal);
        files.push_back(folder + name);
        return true;
    }
    // A clob file named after its object; a name that is no plain file name, or one another object of
    // the section already wrote, refuses the object rather than overwrite or leave the folder.
    bool Clob(const std::string& name, const std::string& text, const std::string& object) {
        if (!IsPlainFileName(name))
            return Fail(object + "的编码不能用作文件名");
        // emplace leaves an existing entry alone, so written->second is the object that took the
        // name first. The same object may ask for its name again, as when one query row is listed
        // twice in the request; the file is then simply written again.
        auto [written, fresh] = clobOwners.emplace(name, object);
        if (!fresh && written->second != object)
            return Fail(object + "与" + written->second + "的文件同名，会相互覆盖");
        return Text(name, text, object);
    }
    // Index names are fixed in the code, so they skip the name and owner checks of Clob. The name
    // also takes the place of the object that a text file would give.
    bool Index(const std::string& name, const std::string& text) { return Text(name, text, name); }
    // Guide blocks joined by ",": each "\n\"name\":{<field/value>}", "{}" for a block without a
    // selection. A selection that fails, or a block the code page cannot carry, fails the section.
    struct BlockQuery {
        // The default lets the braced lists below leave out the parameters of selections without
        // placeholders.
        BlockQuery(std::string name, std::string sql, StringList parameters = {})
            : name(std::move(name)), sql(std::move(sql)), parameters(std::move(parameters)) {}
        std::string name;
        std::string sql;
        StringList parameters = {};  // none for most blocks
    };
    // Appends to what blocks already holds, so a section can build its guide text in several
    // calls, as the rule and summary sections do. After a failure the blocks added earlier are
    // still in the string, so the caller must return without using it.
    bool Blocks(std::string& blocks, std::initializer_list<BlockQuery> queries) {
        for (const BlockQuery& query : queries) {
            // An empty query never reaches the database and gives an empty selection. That is why
            // the next test takes an empty result for a failure only when there was a query to
            // run.
            const std::string selection = query.sql.empty()
                                              ? std::string()
                                              : SelectFieldValueJson(database, query.sql, query.parameters);
            if (selection.empty() && !query.sql.empty())
                return Fail();
            // The converted text is thrown away. The conversion only tests that nothing would be
            // lost; the guide keeps the selection as it came.
            std::string narrow;
            if (!ConvertToCodePageExactly(selection, narrow))
                return Fail(query.name + "含有系统代码页不能表示的字符");
            // The comma goes in front of a block, and only when something is already there.
            // Starting from an empty string, isys gives a line break and "isys":{...}; isys_iset
            // then adds a comma, a line break and "isys_iset":{...}, so no comma is left at the
            // end.
            blocks += (blocks.empty() ? "\n\"" : ",\n\"") + query.name + "\":{" + selection + "}";
        }
        return true;
    }
    // Also called when no failure was recorded, for instance after a working table could not be
    // loaded; detail is then empty. With a reason the text is put together like
    // 导出指标失败：指标集A的编码不能用作文件名.
    std::string Reply() const {
        return BuildFailureReply(detail.empty() ? std::string(failure)
                                                : std::string(failure) + "：" + detail);
    }
    // The first failure counts; without a reason the reply is the section's message alone.
    bool Fail(const std::string& reason = {}) {
        // The flag, not an empty detail, tells whether a failure came before: a first failure
        // without a reason stays without one even if a later call brings a reason. Calling Fail()
        // again after a failed Blocks therefore does not wipe out what Blocks recorded.
        if (!failed)
            detail = reason;
        failed = true;
        // The constant false lets callers record and return in one statement.
        return false;
    }

    // Public because WriteIndicatorFiles and WriteRuleFormFiles run selections of their own
    // through it.
    CDatabaseHolder& database;
    // File names are appended directly, so the folder has to end with a path separator.
    const std::string folder;
    StringList& files;

  private:
    // Listed whether or not it was written.
    bool Text(const std::string& name, const std::string& text, const std::string& object) {
        std::string refusal;
        const bool written = WritePackageText(folder + name, text, object, refusal);
        files.push_back(folder + name);
        return written || Fail(refusal);
    }

    const char* failure;
    bool failed = false;
    std::string detail;
    // File name to the object that first wrote it. The map lives as long as this object, so names
    // are compared within one section only.
    std::map<std::string, std::string> clobOwners;
};

// The member at `path` of the text; false when it cannot be read.
bool ReadMember(const std::string& document, const std::string& path, std::string& out) {
    // Each step of a path ends with "#": "indicator#iset_code#" reaches iset_code inside indicator
    // in one read.
    return GetJsonPathValue(out, path, document, 1);
}

// The rows of a member that must be readable (ParseJsonRows; a value that is no array gives none).
bool ReadMemberRows(const std::string& document, const std::string& path, RowList& rows) {
    std::string text;
    // False both when the member cannot be read and when its text cannot be parsed. An empty list
    // is no error and passes with no rows, so callers test for emptiness themselves.
    return ReadMember(document, path, text) && ParseJsonRows(rows, text);
}

// Item `column` of every row as a whole number; false when one is none or missing.
bool ToIds(const RowList& rows, StringList& ids, size_t column = 0) {
    ids.clear();
    for (const StringList& row : rows) {
        long long id = 0;
        // A row too short to have the column counts as a bad one. Ids gathered before it stay in
        // the list, so the result must not be used after a false.
        if (row.size() <= column || !ReadIdText(row[column], id))
            return false;
        // Written back from the number, so the working table and the file names get the plain
        // decimal form, not the spelling of the request.
        ids.push_back(std::to_string(id));
    }
    return true;
}

// The pairs as two whole numbers each.
bool ToIdPairs(const RowList& pairs, RowList& pairIds) {
    pairIds.clear();
    for (const StringList& pair : pairs) {
        StringList ids;
        // Two rows of one item each, so ToIds checks both halves through its default column 0: the
        // pair 3 and 12 becomes the row "3", "12". Items after the second are left out, which fits
        // the two columns of rx_rl.
        if (pair.size() < 2 || !ToIds({{pair[0]}, {pair[1]}}, ids))
            return false;
        pairIds.push_back(ids);
    }
    return true;
}

// A row without items gives an empty code instead of being skipped, so the result keeps the length
// and order of the rows.
StringList FirstItems(const RowList& rows) {
    StringList items;
    for (const StringList& row : rows)
        items.push_back(row.empty() ? std::string() : row[0]);
    return items;
}

// Has to hold before anything reads items 0 and 1 of a row without a check. Longer rows pass, and
// so does an empty list.
bool AllPairs(const RowList& rows) {
    for (const StringList& row : rows)
        if (row.size() < 2)
            return false;
    return true;
}

// The format must hold exactly one %d. With the rule section's format and a count of 3 the result
// is a line break and "3个报表制度,". The buffer takes 127 bytes of text; anything longer would be cut
// off.
std::string CountLine(const char* format, size_t count) {
    char line[128];
    std::snprintf(line, sizeof line, format, static_cast<int>(count));
    return line;
}

// The entries are already formatted by FormatClobEntry and go in as they are, without further
// quoting.
std::string JoinEntries(const StringList& entries) {
    std::string joined;
    for (const std::string& entry : entries)
        joined += (joined.empty() ? "" : ",") + entry;
    return joined;
}

// "inx" names the columns in the order in which the data file was selected, and "clobFile" holds
// one entry per object. Nothing is escaped here, so the column list and the file name must contain
// no quotes or backslashes.
std::string DataIndexText(const std::string& columns, const std::string& dataFile,
                          const StringList& entries) {
    return "{\n\"inx\":\"" + columns + "\", \n\"dataFile\":\"" + dataFile + "\", \n\"clobFile\":[" +
           JoinEntries(entries) + "]\n}";
}

// The trailing comma lets fragments be appended one after another. A comma also follows the
// blocks, so they must not be empty; the model and query sections test for that and use
// EmptyFragment instead.
std::string SectionFragment(const std::string& key, const std::string& blocks, const std::string& indexFile) {
    return "\n\"" + key + "\":{" + blocks + ",\n\"indexFile\":\"" + indexFile + "\"\n},";
}

std::string EmptyFragment(const std::string& key) {
    return "\n\"" + key + "\":{\n},";
}

// Serves both the selection of the data file and the index that describes it, so a change here
// keeps the two in step.
const char* const kIndicatorColumns =
    "iset_code,indicator_id,seq_num,code,layer,indicator_name,indicator_guid,logic_type,others";
const char* const kIsysColumns =
    "isys_code,isys_name,layer,order_num,isys_type,isys_vsn,if_public,begin_date,end_date";
// The prefix is needed because the selections join RL_ISET_ISYS, which has an ISET_CODE of its
// own.
const char* const kIsetColumns =
    "I.iset_code,I.iset_name,I.iset_cls_code,I.iset_vsn,I.Begin_date,I.end_date,I.iset_type,I.levels";
const char* const kRuleColumns = "rule_id,rule_code,rule_name,layer,order_num,begin_date,end_date,rule_vsn";
// Only the index uses this list. The selection in WriteRuleFormFiles spells out the same eleven
// columns with table aliases, so a column must be added, removed or moved in both places alike.
const char* const kRuleFormColumns =
    "form_id,tab_type_code,rpt_period,form_code,form_name,form_num,BEGIN_DATE,END_DATE,organ_info,file_info,"
    "stru_desc_basic";
// The report types' names travel in a member of their own: peers that read the forms' file by its
// eleven columns ignore it.
const char* const kTabTypeColumns = "tab_type_code,tab_type_name";
const char* const kPriUniColumns = "form_code,main_form_code,relation_ind";
const char* const kExportIndicatorFailed = "导出指标失败";
const char* const kExportRuleFailed = "导出制度报表失败";

// The indicator files of the sets in temp.rx_iset: a structure file per set, the data file, the index.
bool WriteIndicatorFiles(CSectionFiles& out) {
    // Needs temp.rx_iset loaded by the caller. When this returns false the failure is already
    // recorded in out, so the caller only has to return out.Reply(). A code without a row in
    // IN_INDICATOR_SET is no error: it simply gets no structure file and no entry.
    RowList sets;
    if (!SelectRows(out.database,
                    "select iset_code,stru_desc from IN_INDICATOR_SET where ISET_CODE in (select CODE from "
                    "temp.rx_iset)",
                    {}, sets))
        return out.Fail();
    StringList entries;
    for (const StringList& set : sets) {
        // Set A01 gets the file Clob_ind_A01_strudesc.txt, and its index entry ties the code to
        // that name.
        const std::string name = "Clob_ind_" + set[0] + "_strudesc.txt";
        if (!out.Clob(name, set[1], "指标集" + set[0]))
            return false;
        entries.push_back(FormatClobEntry({set[0], name}));
    }
    if (!out.Data("Data_Indicator.txt",
                  std::string("select ") + kIndicatorColumns +
                      " from IN_INDICATOR where ISET_CODE in (select CODE from temp.rx_iset)"))
        return false;
    return out.Index("Index_Indicator.txt", DataIndexText(kIndicatorColumns, "Data_Indicator.txt", entries));
}

// The rule section's files of the forms in temp.rx_form. Texts go as stored, so that loading gives back
// exactly what was read.
bool WriteRuleFormFiles(CSectionFiles& out) {
    // The join yields a form once for each rule that holds it; distinct folds those equal rows
    // into one. The joins are inner, so a form without a rule or a known report type gives no row
    // in this file, although its text files below are still written.
    if (!out.Data(
            "Data_RuleForm.txt",
            "select distinct F.form_id,T.tab_type_code,T.rpt_period,F.form_code,F.form_name,F.form_num,"
            "F.BEGIN_DATE,F.END_DATE,F.organ_info,F.file_info,F.stru_desc_basic from (select * from RE_FORM "
            "where form_id in (select CODE from temp.rx_form)) F, RE_TAB_TYPE T,RL_FORM_RULE R, RE_RULE U "
            "where F.tab_type_code=T.tab_type_code and F.form_id=R.form_id and R.rule_id=U.rule_id "
            "order by U.ORDER_NUM,R.ORDER_NUM"))
        return false;
    RowList forms;
    if (!SelectRows(
            out.database,
            "select form_code,form_look,stru_desc,script_chk from RE_FORM where form_id in (select CODE "
            "from temp.rx_form)",
            {}, forms))
        return out.Fail();
    StringList entries;
    for (const StringList& form : forms) {
        // All three texts of a form share this owner, and it names the form in a refusal.
        const std::string object = "表式" + form[0];
        const std::string look = "Clob_form_" + form[0] + "_formlook.txt";
        const std::string stru = "Clob_form_" + form[0] + "_strudesc.txt";
        const std::string script = "Clob_form_" + form[0] + "_scriptchk.txt";
        if (!out.Clob(look, form[1], object) || !out.Clob(stru, form[2], object) ||
            !out.Clob(script, form[3], object))
            return false;
        // Position alone tells the texts apart: after the code come look, structure and script.
        entries.push_back(FormatClobEntry({form[0], look, stru, script}));
    }
    const std::string typesOfForms =
        "(select distinct TAB_TYPE_CODE from RE_FORM where FORM_ID in (select CODE from temp.rx_form))";
    // Both ends of a relation are matched against the report types of the chosen forms, so it
    // travels only if both are present. With forms of types T1 and T2 the relation T1 to T2 goes
    // out, while T1 to T3 stays behind.
    if (!out.Data("Data_PriUni.txt", std::string("select ") + kPriUniColumns +
                                         " from RE_PRI_UNI_DEF where FORM_CODE in " + typesOfForms +
                                         " and MAIN_FORM_CODE in " + typesOfForms))
        return false;
    if (!out.Data("Data_TabType.txt", std::string("select ") + kTabTypeColumns +
                                          " from RE_TAB_TYPE where TAB_TYPE_CODE in " + typesOfForms +
                                          " order by TAB_TYPE_CODE"))
        return false;
    // One index describes three data files here, each with its own column list and file member, so
    // DataIndexText does not fit.
    return out.Index("Index_Rule.txt", "{\n\"inx_pri_uni\":\"" + std::string(kPriUniColumns) +
                                           "\",\"dataFile_pri_uni\":\"Data_PriUni.txt\",\"inx\":\"" +
                                           kRuleFormColumns +
                                           "\", \n\"dataFile\":\"Data_RuleForm.txt\", \n\"clobFile\":[" +
                                           JoinEntries(entries) + "], \n\"inx_tab_type\":\"" +
                                           kTabTypeColumns + "\",\"dataFile_tab_type\":\"Data_TabType.txt\"\n}");
}

}  // namespace

// The chosen systems decide whether there is a section at all. Without one, the sets and links are
// ignored, no file is written, and the answer is still success with an empty fragment. Malformed
// lists are refused before any table or file is made.
std::string ExportIndicatorSection(CRuleExportRun& run) {
    std::string section;
    ReadMember(run.request, "indicator#", section);
    RowList systems, sets, pairs;
    if (!ReadMemberRows(section, "in_sys#", systems) || !ReadMemberRows(section, "iset_code#", sets) ||
        !ReadMemberRows(section, "rl#", pairs) || !AllPairs(pairs))
        return BuildBadParameterReply();
    if (!systems.empty())
        run.counts += CountLine("\n%d个指标体系,", systems.size());
    if (systems.empty()) {
        run.guide += EmptyFragment("indicator");
        return BuildSuccessReply();
    }
    // The number is that of the chosen links, so a set linked to two systems counts twice.
    run.counts += CountLine("\n%d个指标集,", pairs.size());

    CDatabaseHolder& db = *run.database;
    // Must live to the end of the function, because the selections below, those inside
    // WriteIndicatorFiles included, read its tables.
    CWorkingTables tables(db);
    CSectionFiles out(db, run.folder, run.files, kExportIndicatorFailed);
    if (!tables.Load("rx_isys", FirstItems(systems)) || !tables.Load("rx_iset", FirstItems(sets)) ||
        !tables.Load("rx_rl", {"A", "B"}, pairs))
        return out.Reply();
    std::string blocks;
    // With pairs given, only the chosen links go out, not every stored link between chosen systems
    // and sets. For systems S1 and S2, set A and the single pair S1/A, a stored link S2/A is left
    // out.
    const std::string pairCondition =
        pairs.empty() ? std::string("where ")
                      : "where exists (select 1 from temp.rx_rl P where P.A=L.ISYS_CODE and P.B=L.ISET_CODE)";
    if (!out.Blocks(
            blocks,
            {{"isys",
              std::string("select ") + kIsysColumns +
                  " from IN_ISYS where ISYS_CODE in (select CODE from temp.rx_isys) order by ORDER_NUM"},
             {"isys_iset", "select isys_code,iset_code,order_num from RL_ISET_ISYS L " + pairCondition +
                               " order by ORDER_NUM"},
             {"iset_codes", std::string("select ") + kIsetColumns +
                                " from IN_INDICATOR_SET I,RL_ISET_ISYS R where I.ISET_CODE in (select CODE "
                                "from temp.rx_iset) and I.ISET_CODE=R.ISET_CODE order by R.ORDER_NUM"}}))
        return out.Reply();
    if (!WriteIndicatorFiles(out))
        return out.Reply();
    run.guide += SectionFragment("indicator", blocks, "Index_Indicator.txt");
    return BuildSuccessReply();
}

// Works like the indicator section, but with whole-number ids instead of codes, and with an option
// that must be readable in the request even if no rule is chosen.
std::string ExportRuleSection(CRuleExportRun& run) {
    std::string section, option;
    ReadMember(run.request, "rule#", section);
    RowList rules, forms, pairs;
    StringList ruleIds, formIds;
    if (!ReadMemberRows(section, "rule#", rules) || !ReadMemberRows(section, "form#", forms) ||
        !ReadMemberRows(section, "rl#", pairs) || !ReadMember(section, "option#", option) ||
        !AllPairs(pairs) || !ToIds(rules, ruleIds) || !ToIds(forms, formIds))
        return BuildBadParameterReply();
    RowList pairIds;
    if (!ToIdPairs(pairs, pairIds))
        return BuildBadParameterReply();
    if (!rules.empty())
        run.counts += CountLine("\n%d个报表制度,", rules.size());
    if (rules.empty()) {
        // The option travels even without rules, so EmptyFragment does not serve here. It is text
        // from the request and has to be quoted to stay valid JSON.
        run.guide += "\n\"rule\":{\n\"option\":" + QuoteJsonText(option) + "\n},";
        return BuildSuccessReply();
    }
    run.counts += CountLine("\n%d个报表,", pairs.size());

    CDatabaseHolder& db = *run.database;
    CWorkingTables tables(db);
    CSectionFiles out(db, run.folder, run.files, kExportRuleFailed);
    if (!tables.Load("rx_rule", ruleIds, "INTEGER") || !tables.Load("rx_form", formIds, "INTEGER") ||
        !tables.Load("rx_rl", {"A", "B"}, pairIds, "INTEGER"))
        return out.Reply();
    std::string blocks;
    if (!out.Blocks(
            blocks,
            {{"rule",
              std::string("select ") + kRuleColumns +
                  " from RE_RULE where rule_id in (select CODE from temp.rx_rule) order by ORDER_NUM"}}))
        return out.Reply();
    // Without pairs the links' block stays empty.
    if (!out.Blocks(blocks,
                    {{"rule_form", pairs.empty() ? std::string()
                                                 : "select rule_id,form_id,order_num from RL_FORM_RULE L "
                                                   "where exists (select 1 from temp.rx_rl P where "
                                                   "P.A=L.RULE_ID and P.B=L.FORM_ID) order by ORDER_NUM"},
                     {"re_forms",
                      "select form_id,form_code,form_name from RE_FORM where form_id in (select CODE "
                      "from temp.rx_form)"}}))
        return out.Reply();
    // The files depend on rx_form alone. The chosen rules and links only shape the guide's blocks.
    if (!WriteRuleFormFiles(out))
        return out.Reply();
    run.guide += "\n\"rule\":{" + blocks +
                 ",\n\"indexFile\":\"Index_Rule.txt\",\n\"option\":" + QuoteJsonText(option) + "\n},";
    return BuildSuccessReply();
}

// A check comes as code and option, a formula as check code and formula number. The option decides
// how much of a check travels: 1 takes all its formulas, another value only those listed one by
// one.
std::string ExportCheckSection(CRuleExportRun& run) {
    std::string section;
    ReadMember(run.request, "check#", section);
    RowList checks, formulas;
    if (!ReadMemberRows(section, "check_code#", checks) || !ReadMemberRows(section, "formula#", formulas) ||
        !AllPairs(checks) || !AllPairs(formulas))
        return BuildBadParameterReply();
    RowList options;  // code, option (a whole number)
    for (const StringList& check : checks) {
        long long option = 0;
        if (!ReadIdText(check[1], option))
            return BuildBadParameterReply();
        // The option is written back in plain decimal, the form in which OPT=1 later looks for it.
        options.push_back({check[0], std::to_string(option)});
    }
    if (checks.empty()) {
        run.guide += EmptyFragment("check");
        return BuildSuccessReply();
    }
    run.counts += CountLine("\n%d个审核公式,", checks.size());

    CDatabaseHolder& db = *run.database;
    CWorkingTables tables(db);
    CSectionFiles out(db, run.folder, run.files, "导出审核公式失败");
    RowList formulaPairs;
    // The working table has two columns, so further items of a row are dropped here.
    for (const StringList& formula : formulas)
        formulaPairs.push_back({formula[0], formula[1]});
    if (!tables.Load("rx_check", {"CODE", "OPT"}, options) ||
        !tables.Load("rx_ckf", {"CODE", "NUM"}, formulaPairs))
        return out.Reply();
    const std::string chosen = "(select CODE from temp.rx_check)";
    // With checks C1 (option 1) and C2 (option 0) and the listed formula C2/3, this takes every
    // formula of C1 and number 3 of C2. The two halves are joined by a bare "or": a further "and"
    // put behind this text would bind to the second half only. CK_FORMULA is named in it, so the
    // selections must not give that table an alias.
    const std::string formulaCondition =
        " where exists (select 1 from temp.rx_ckf P where P.CODE=CK_FORMULA.CHECK_CODE and "
        "P.NUM=CK_FORMULA.FORMULA_NUM)"
        " or CHECK_CODE in (select CODE from temp.rx_check where OPT=1)";
    std::string blocks;
    // A check reaches its form through CHECK_OBJECT, which is compared with form codes, so an
    // object that is no form code adds nothing to re_forms. The check block joins rx_check to
    // carry each check's option along with its name.
    if (!out.Blocks(
            blocks,
            {{"re_forms",
              "select form_id,form_code,form_name from RE_FORM where FORM_CODE in (select "
              "CHECK_OBJECT from CK_CHECK where CHECK_CODE in " +
                  chosen + ")"},
             {"check",
              "select C.CHECK_OBJECT as form_code,C.check_code as check_code,C.check_name as "
              "check_name, T.OPT as option from CK_CHECK C, temp.rx_check T where C.CHECK_CODE=T.CODE"},
             {"check_formula",
              "select check_code,formula_id,formula_num,formula_expressions,formula_errmsg "
              "from CK_FORMULA" +
                  formulaCondition}}))
        return out.Reply();

    const std::string checkColumns =
        "check_code,check_name,check_object,begin_date,end_date,SUSPEND_FLAG,period_num,periods,order_num,"
        "TAB_TYPE_CODE";
    const std::string formulaColumns =
        "check_code,formula_id,formula_num,if_used,formula_type,sharedcode,if_row_check,formula_expressions,"
        "formula_errmsg,formula_errdata,formula_exception";
    // The guide's check_formula block and this data file share formulaCondition, so both cover the
    // same formulas.
    if (!out.Data("Data_Check.txt",
                  "select " + checkColumns + " from CK_CHECK where check_code in " + chosen) ||
        !out.Data("Data_CheckFormula.txt",
                  "select " + formulaColumns + " from CK_FORMULA" + formulaCondition))
        return out.Reply();
    RowList texts;
    if (!SelectRows(db, "select CHECK_CODE,CHECK_TXT,DATASOURCE from CK_CHECK where check_code in " + chosen,
                    {}, texts)) {
        out.Fail();
        return out.Reply();
    }
    StringList entries;
    for (const StringList& text : texts) {
        const std::string object = "审核公式" + text[0];
        const std::string checkText = "Clob_check_" + text[0] + "_checktxt.txt";
        const std::string dataSource = "Clob_check_" + text[0] + "_DataSrc.txt";
        if (!out.Clob(checkText, text[1], object) || !out.Clob(dataSource, text[2], object))
            return out.Reply();
        entries.push_back(FormatClobEntry({text[0], checkText, dataSource}));
    }
    if (!out.Index("Index_Check.txt",
                   "{\n\"ck_check_inx\":\"" + checkColumns + "\", \n\"ck_check_formula_inx\":\"" +
                       formulaColumns +
                       "\", \n\"ck_check_dataFile\":\"Data_Check.txt\", "
                       "\n\"ck_check_formula_dataFile\":\"Data_CheckFormula.txt\", \n\"clobFile\":[" +
                       JoinEntries(entries) + "]\n}"))
        return out.Reply();
    run.guide += SectionFragment("check", blocks, "Index_Check.txt");
    return BuildSuccessReply();
}

// Formulas are chosen by id, but their text files are named by calc_formula_code, which is also
// the first item of the index entry.
std::string ExportCalcSection(CRuleExportRun& run) {
    std::string section;
    ReadMember(run.request, "calc#", section);
    RowList formulas;
    StringList ids;
    if (!ReadMemberRows(section, "calc#", formulas) || !ToIds(formulas, ids))
        return BuildBadParameterReply();
    if (!formulas.empty())
        run.counts += CountLine("\n%d个计算公式,", formulas.size());
    if (formulas.empty()) {
        run.guide += EmptyFragment("calc");
        return BuildSuccessReply();
    }
    CDatabaseHolder& db = *run.database;
    CWorkingTables tables(db);
    CSectionFiles out(db, run.folder, run.files, "导出计算公式失败");
    if (!tables.Load("rx_calc", ids, "INTEGER"))
        return out.Reply();
    const std::string chosen = "(select CODE from temp.rx_calc)";
    std::string blocks;
    // The request names formulas only; the forms they belong to are looked up through CALC_FORMULA
    // so that the guide can list them.
    if (!out.Blocks(blocks,
                    {{"re_forms",
                      "select form_id,form_code,form_name from RE_FORM where FORM_ID in (select FORM_ID "
                      "from CALC_FORMULA where CALC_FORMULA_ID in " +
                          chosen + ")"},
                     {"calc_formulas",
                      "select form_id,calc_formula_id,calc_formula_code,calc_formula_name from "
                      "CALC_FORMULA where CALC_FORMULA_ID in " +
                          chosen}}))
        return out.Reply();
    const std::string columns =
        "calc_formula_id,calc_formula_code,calc_formula_name,start_time,end_time,footnote,exec_type,para_"
        "desc,STOP_FLAG";
    if (!out.Data("Data_Calc.txt",
                  "select " + columns + " from CALC_FORMULA where CALC_FORMULA_ID in " + chosen))
        return out.Reply();
    RowList texts;
    if (!SelectRows(db,
                    "select calc_formula_code,calc_txt,CALC_COMPILE,calc_js from CALC_FORMULA where "
                    "CALC_FORMULA_ID in " +
                        chosen,
                    {}, texts)) {
        out.Fail();
        return out.Reply();
    }
    StringList entries;
    for (const StringList& text : texts) {
        const std::string object = "计算公式" + text[0];
        const std::string source = "Clob_calc_" + text[0] + "_calctxt.txt";
        const std::string compiled = "Clob_calc_" + text[0] + "_calccompile.txt";
        const std::string script = "Clob_calc_" + text[0] + "_calcjs.txt";
        if (!out.Clob(source, text[1], object) || !out.Clob(compiled, text[2], object) ||
            !out.Clob(script, text[3], object))
            return out.Reply();
        entries.push_back(FormatClobEntry({text[0], source, compiled, script}));
    }
    if (!out.Index("Index_Calc.txt", DataIndexText(columns, "Data_Calc.txt", entries)))
        return out.Reply();
    run.guide += SectionFragment("calc", blocks, "Index_Calc.txt");
    return BuildSuccessReply();
}

// Follows the rule section's pattern with classes in place of rules and summary tables in place of
// forms. The classes decide: without one, listed tables and links are ignored.
std::string ExportSummarySection(CRuleExportRun& run) {
    std::string section;
    ReadMember(run.request, "summary#", section);
    RowList classes, summaryTables, pairs;
    StringList classIds, tableIds;
    if (!ReadMemberRows(section, "class#", classes) || !ReadMemberRows(section, "table#", summaryTables) ||
        !ReadMemberRows(section, "rl#", pairs) || !AllPairs(pairs) || !ToIds(classes, classIds) ||
        !ToIds(summaryTables, tableIds))
        return BuildBadParameterReply();
    RowList pairIds;
    if (!ToIdPairs(pairs, pairIds))
        return BuildBadParameterReply();
    if (!classes.empty())
        run.counts += CountLine("\n%d个汇总表分类,", classes.size());
    if (classes.empty()) {
        run.guide += EmptyFragment("summary");
        return BuildSuccessReply();
    }
    run.counts += CountLine("\n%d个汇总表,", pairs.size());

    CDatabaseHolder& db = *run.database;
    CWorkingTables tables(db);
    CSectionFiles out(db, run.folder, run.files, "导出汇总表失败");
    if (!tables.Load("rx_class", classIds, "INTEGER") || !tables.Load("rx_table", tableIds, "INTEGER") ||
        !tables.Load("rx_rl", {"A", "B"}, pairIds, "INTEGER"))
        return out.Reply();
    const std::string chosenTables = "(select CODE from temp.rx_table)";
    std::string blocks;
    if (!out.Blocks(
            blocks,
            {{"class",
              "select class_id,class_code,class_name,layer,order_num,START_TIME,end_time,spe_code from "
              "SUMMARY_TABLE_CLASS where CLASS_ID in (select CODE from temp.rx_class) order by ORDER_NUM"}}))
        return out.Reply();
    const std::string pairCondition =
        pairs.empty() ? std::string("where ")
                      : "where exists (select 1 from temp.rx_rl P where P.A=L.CLASS_ID and P.B=L.TABLE_ID)";
    if (!out.Blocks(blocks,
                    {{"class_table", "select class_id,table_id,order_num from RL_SUMMARY_TABLE_CLASS L " +
                                         pairCondition + " order by ORDER_NUM"},
                     {"table", "select table_id,table_code,table_name from SUMMARY_TABLE where TABLE_ID in " +
                                   chosenTables}}))
        return out.Reply();
    const std::string columns = "table_id,table_code,table_name,start_time,end_time";
    // This file and the style files depend on rx_table alone; classes and links appear only in the
    // guide.
    if (!out.Data("Data_Summary.txt",
                  "select " + columns + " from SUMMARY_TABLE where table_id in " + chosenTables))
        return out.Reply();
    RowList styles;
    if (!SelectRows(db, "select table_code,style from SUMMARY_TABLE where table_id in " + chosenTables, {},
                    styles)) {
        out.Fail();
        return out.Reply();
    }
    StringList entries;
    for (const StringList& style : styles) {
        const std::string name = "Clob_summary_" + style[0] + "_style.txt";
        if (!out.Clob(name, style[1], "汇总表" + style[0]))
            return out.Reply();
        entries.push_back(FormatClobEntry({style[0], name}));
    }
    if (!out.Index("Index_Summary.txt", DataIndexText(columns, "Data_Summary.txt", entries)))
        return out.Reply();
    run.guide += SectionFragment("summary", blocks, "Index_Summary.txt");
    return BuildSuccessReply();
}

// Writes each chosen template as a document of its own and then lists the templates in the guide.
// Unreadable lists are answered with the section's own message, not with the bad-parameter reply
// of the sections above.
std::string ExportModelSection(CRuleExportRun& run) {
    std::string section;
    ReadMember(run.request, "model#", section);
    CDatabaseHolder& db = *run.database;
    CSectionFiles out(db, run.folder, run.files, "导出模板失败");
    struct Kind {
        const char* path;
        const char* type;
        const char* block;
        const char* count;
    };
    // The index k ties this table to chosen: 0 is the export templates of type 2, 1 the import
    // templates of type 1. Both loops below rely on this order.
    const Kind kinds[] = {{"s_export#model_id#", "2", "s_export", "\r\n%d个导出模板,"},
                          {"s_import#model_id#", "1", "s_import", "\r\n%d个导入模板,"}};
    StringList chosen[2];
    // Both lists are checked before the first file is written, so a bad id among the import
    // templates leaves no export files behind.
    for (int k = 0; k < 2; ++k) {
        RowList rows;
        if (!ReadMemberRows(section, kinds[k].path, rows) || !ToIds(rows, chosen[k]))
            return out.Reply();
    }
    // Each template as one document: its description row, with its definition under its code.
    StringList entries;
    for (int k = 0; k < 2; ++k) {
        for (const std::string& id : chosen[k]) {
            RowList rows;
            // The type is part of the condition, so an id listed under the wrong kind finds no
            // row. Like an unknown id, that fails the whole section rather than skipping the
            // template.
            if (!SelectRows(
                    db,
                    "select model_name,model_code,model_type,busi_type,MODEL_CONTENT from EX_MODEL where "
                    "MODEL_ID=? and MODEL_TYPE=? AND BUSI_TYPE=1",
                    {id, kinds[k].type}, rows) ||
                rows.empty()) {
                out.Fail();
                return out.Reply();
            }
            const StringList& model = rows[0];
            // The definition goes into the document unquoted, so it must be a JSON value itself.
            // Any other text is replaced by the string "1", which keeps the document well formed.
            const std::string content =
                IsJsonValueText(model[4]) ? TrimAsciiSpace(model[4]) : std::string("\"1\"");
            const std::string document =
                "{\"field\":[\"model_name\",\"model_code\",\"model_type\",\"busi_type\"]," +
                QuoteJsonText(model[1]) + ":" + content + ",\"value\":[" +
                FormatClobEntry({model[0], model[1], model[2], model[3]}) + "]}";
            // Export template 15 gives Clob_Model_2_1_15.txt: the type, the fixed business type 1
            // and the id. Including the type keeps the two kinds apart.
            const std::string name = std::string("Clob_Model_") + kinds[k].type + "_1_" + id + ".txt";
            if (!out.Clob(name, document, "模板" + model[1]))
                return out.Reply();
            entries.push_back(FormatClobEntry({model[1], kinds[k].type, "1", name}));
        }
    }
    if (!entries.empty() &&
        !out.Index("Index_Model.txt",
                   "{\n\"inx\":\"Model_id,Model_code,Model_name,model_type,busi_type\",\n\"clobFile\":[" +
                       JoinEntries(entries) + "]\n}"))
        return out.Reply();

    CWorkingTables tables(db);
    std::string blocks;
    for (int k = 0; k < 2; ++k) {
        if (chosen[k].empty())
            continue;
        const std::string table = std::string("rx_model") + kinds[k].type;
        if (!tables.Load(table, chosen[k], "INTEGER"))
            return out.Reply();
        // Run twice with the same parameter, once to count the rows and once through Blocks for
        // the guide. It also asks for the run's SPE_CODE, which the template lookup above does
        // not, so the count can be lower than the number of chosen ids.
        const std::string sql =
            "select model_id,model_code,model_name from EX_MODEL where model_id in (select CODE from temp." +
            table + ") and MODEL_TYPE=" + kinds[k].type + "  AND BUSI_TYPE=1 AND SPE_CODE=?";
        RowList found;
        if (!SelectRows(db, sql, {run.specCode}, found) ||
            !out.Blocks(blocks, {{kinds[k].block, sql, {run.specCode}}})) {
            out.Fail();
            return out.Reply();
        }
        run.counts += CountLine(kinds[k].count, found.size());
    }
    // The whole text gathered so far is passed, not just this section's lines, so a comma at the
    // end of an earlier section's line is affected as well, even when no template was chosen.
    run.counts = TrimEndCommas(run.counts);
    blocks = TrimEndCommas(blocks);
    // The blocks are empty exactly when both lists were, which is also when no index was written
    // above. The guide thus names Index_Model.txt only if that file exists.
    run.guide +=
        blocks.empty() ? EmptyFragment("model") : SectionFragment("model", blocks, "Index_Model.txt");
    return BuildSuccessReply();
}

// Templates are found by number, type, user and SPE_CODE together. The two reads and the parse are
// not tested; whatever rows come out decide, and with none the section succeeds with an empty
// fragment.
std::string ExportQuerySection(CRuleExportRun& run) {
    std::string section, rowsText;
    ReadMember(run.request, "query#", section);
    ReadMember(section, "query#", rowsText);
    RowList rows;
    ParseJsonRows(rows, rowsText);
    CDatabaseHolder& db = *run.database;
    CSectionFiles out(db, run.folder, run.files, "导出模板失败");
    StringList entries;
    RowList byType[2];  // type 3, other types (looked up as 2)
    for (const StringList& row : rows) {
        long long user = 0, type = 0;
        // A row holds user, formula number and type. User and type must be whole numbers, while
        // the number stays text as it came and is bound as a parameter.
        if (row.size() < 3 || !ReadIdText(row[0], user) || !ReadIdText(row[2], type)) {
            out.Fail();
            return out.Reply();
        }
        const std::string userId = std::to_string(user), typeText = std::to_string(type), number = row[1];
        RowList found;
        if (!SelectRows(db,
                        "select ORIGIN_FORMULA,COMPILE_FORMULA,FORMULA_DESC from QUERY_FORMULA_LOGIN where "
                        "FORMULA_NUM=? and FORMULA_TYPE=? AND USER_ID=? AND SPE_CODE=?",
                        {number, typeText, userId, run.specCode}, found) ||
            found.empty()) {
            out.Fail();
            return out.Reply();
        }
        const std::string object = "查询模板" + number;
        const std::string stem = "Clob_Query_" + number + "_" + typeText + "_" + userId;
        const std::string origin = stem + "_ORIGIN_FORMULA.txt", compiled = stem + "_COMPILE_FORMULA.txt";
        if (!out.Clob(origin, found[0][0], object) || !out.Clob(compiled, found[0][1], object))
            return out.Reply();
        // The first six items follow the columns named in the index, the fifth standing in
        // ERR_INFO's place; the two file names come after them.
        entries.push_back(
            FormatClobEntry({userId, number, typeText, found[0][2], "", run.specCode, origin, compiled}));
        // Numbers are kept apart by type because a number alone does not identify a template. With
        // 5 of type 3 and 8 of type 2 in a single list, the guide's selection would also pick up a
        // number 5 of type 2.
        byType[typeText == "3" ? 0 : 1].push_back({number});
    }
    if (!entries.empty() && !out.Index("Index_Query.txt",
                                       "{\n\"inx\":\"USER_ID, FORMULA_NUM, FORMULA_TYPE,FORMULA_DESC, "
                                       "ERR_INFO,  SPE_CODE\",\n\"clobFile\":[" +
                                           JoinEntries(entries) + "]\n}"))
        return out.Reply();
    std::string blocks;
    if (!rows.empty()) {
        // The tables live only inside this block, so every selection that reads them has to stay
        // in it.
        CWorkingTables tables(db);
        if (!tables.Load("rx_query3", {"CODE"}, byType[0]) || !tables.Load("rx_query2", {"CODE"}, byType[1]))
            return out.Reply();
        const std::string sql =
            "select USER_ID, FORMULA_NUM, FORMULA_TYPE,FORMULA_DESC,'' as ERR_INFO,SPE_CODE from "
            "QUERY_FORMULA_LOGIN "
            "where ((FORMULA_NUM in (select CODE from temp.rx_query3) and FORMULA_TYPE=3) OR (FORMULA_NUM in "
            "(select "
            "CODE from temp.rx_query2) and FORMULA_TYPE=2))  AND SPE_CODE=? and USER_ID=?";
        // Bound by position: SPE_CODE first, then USER_ID, as the placeholders stand in the
        // selection.
        const StringList parameters{run.specCode, run.userId};
        RowList found;
        if (!SelectRows(db, sql, parameters, found) || !out.Blocks(blocks, {{"query", sql, parameters}})) {
            out.Fail();
            return out.Reply();
        }
        run.counts += CountLine("\r\n%d个查询模板,", found.size());
    }
    run.counts = TrimEndCommas(run.counts);
    run.guide +=
        blocks.empty() ? EmptyFragment("query") : SectionFragment("query", blocks, "Index_Query.txt");
    return BuildSuccessReply();
}

// Takes only the sets from the request; the systems are those linked to the current SPE_CODE with
// ISYS_TYPE 1. There is no early exit for an empty list, so the files and the fragment are written
// then too, and no count is kept.
std::string ExportSpeIndicatorSection(const std::string& request, const std::string& folder,
                                      std::string& guide) {
    RowList sets;
    if (!ReadMemberRows(request, "indicator#iset_code#", sets))
        return BuildFailureReply(kExportIndicatorFailed);
    CDatabaseHolder& db = GetSysEnv();
    // Needed by CSectionFiles, which holds it by reference; the list ends with this function and
    // is not handed to the caller.
    StringList files;
    CWorkingTables tables(db);
    CSectionFiles out(db, folder, files, kExportIndicatorFailed);
    if (!tables.Load("rx_iset", FirstItems(sets)))
        return out.Reply();
    std::string blocks;
    // FORMBASE is kept out of the set and link blocks only. WriteIndicatorFiles goes by rx_iset
    // alone, so if the request lists that set, its rows and structure file are still written.
    if (!out.Blocks(
            blocks,
            {{"iset_codes", std::string("select ") + kIsetColumns +
                                " from IN_INDICATOR_SET I,RL_ISET_ISYS R where I.ISET_CODE in (select CODE "
                                "from temp.rx_iset)  and I.ISET_CODE<>'FORMBASE' and "
                                "I.ISET_CODE=R.ISET_CODE order by R.ORDER_NUM"},
             {"isys_iset",
              "select isys_code,iset_code,order_num from RL_ISET_ISYS where ISET_CODE in "
              "(select CODE from temp.rx_iset)  and ISET_CODE<>'FORMBASE' order by ORDER_NUM"},
             {"isys",
              std::string("select ") + kIsysColumns +
                  " from IN_ISYS where ISYS_CODE in (select ISYS_CODE from RL_SPE_ISYS where "
                  "SPE_CODE =?) and ISYS_TYPE=1 order by ORDER_NUM",
              {GetSysEnv().GetSpecCode()}}}))
        return out.Reply();
    if (!WriteIndicatorFiles(out))
        return out.Reply();
    guide += SectionFragment("indicator", blocks, "Index_Indicator.txt");
    return BuildSuccessReply();
}

// Takes only the forms from the request. The links are all those stored for these forms, while the
// rules are the ones tied to the current SPE_CODE, whether or not they hold a chosen form.
std::string ExportSpeRuleSection(const std::string& request, const std::string& folder, std::string& guide) {
    RowList forms;
    StringList formIds;
    if (!ReadMemberRows(request, "rule#form#", forms) || !ToIds(forms, formIds))
        return BuildBadParameterReply();
    CDatabaseHolder& db = GetSysEnv();
    StringList files;
    CWorkingTables tables(db);
    CSectionFiles out(db, folder, files, kExportRuleFailed);
    if (!tables.Load("rx_form", formIds, "INTEGER"))
        return out.Reply();
    std::string blocks;
    if (!out.Blocks(blocks,
                    {{"re_forms",
                      "select form_id,form_code,form_name from RE_FORM where form_id in (select CODE from "
                      "temp.rx_form)"},
                     {"rule_form",
                      "select rule_id,form_id,order_num from RL_FORM_RULE where form_id in (select "
                      "CODE from temp.rx_form) order by ORDER_NUM"},
                     {"rule",
                      std::string("select ") + kRuleColumns +
                          " from RE_RULE where rule_id in (select RULE_ID from RL_RULE_SPE where SPE_CODE=?) "
                          "order by ORDER_NUM",
                      {GetSysEnv().GetSpecCode()}}}))
        return out.Reply();
    if (!WriteRuleFormFiles(out))
        return out.Reply();
    // The option member is written although this request brings none, so the fragment has the same
    // members as the one ExportRuleSection builds when rules are chosen.
    guide += "\n\"rule\":{" + blocks + ",\n\"indexFile\":\"Index_Rule.txt\",\n\"option\":\"\"\n},";
    return BuildSuccessReply();
}
