#pragma once
// Handlers of the summary tables: saving and compiling a style, running tables, dividing results into
// pages.

#include <string>

std::string collectRptDesign_saveCollectRptStyle(std::string parameter);
std::string collectRptBrowse_setPages(std::string parameter);
std::string collectRptBrowse_exeCollectRpt(std::string parameter);
