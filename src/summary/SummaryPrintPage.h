#pragma once
// The print page of summary results: each page model becomes an HTML document of four tables (title,
// page head, data grid, page foot) sized in millimetres by its own style sheet; the documents of one
// command go one after another into temp/Printhtml.html, GBK, CR LF, a page break between them.

#include <json/json.h>

#include <string>
#include <vector>

struct CHtmlCell {
    std::string cssClass;
    int rowSpan = 0;
    int colSpan = 0;
    int itemIndex = -1;  // while the grid is built: the head item whose span the cell carries
    std::string content;  // markup, written as it is
    std::string ToHtml() const;
};

struct CHtmlRow {
    std::vector<CHtmlCell> cells;
    CHtmlCell& AddCell();
    std::string ToHtml() const;
};

struct CHtmlTable {
    std::vector<CHtmlRow> rows;
    std::string cssClass;
    CHtmlRow& AddRow();
    std::string ToHtml() const;
};

class CHtmlPage {
  public:
    std::vector<CHtmlTable> tables;
    std::string style;
    int height = 0, width = 0, topHeight = 0, headHeight = 0;
    int footHeight = 20, lineHeight = 5, binHeight = 0, titleHeight = 10, gridHeight = 0, spaceHeight = 0;

    // Fills the four tables and the style sheet from the page model.
    void BuildPage(const Json::Value& model);
    // The page's HTML document (lines ended by "\n").
    std::string GetPageText() const;

    CHtmlTable BuildFootTable(const Json::Value& model);
    CHtmlTable BuildDataTable(const Json::Value& model);
    std::string BuildStyleSheet();
};

CHtmlTable BuildTitleTable(const Json::Value& model);
CHtmlTable BuildHeadTable(const Json::Value& model);

// Text shown in a cell: the markup characters escaped.
std::string EscapeHtmlText(const std::string& text);

// "page_num": the pages (numbers separated by commas, brackets allowed); "table_code" or, archived,
// "table_id". {"state":"1","value":[["<pages>","<file>"]]} or a failure.
std::string CollectRptCreateHtml(const std::string& parameter, bool archived);
