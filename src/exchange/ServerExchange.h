#pragma once
// The client side of the exchange with a collection server: the local server list, the requests the
// pages compose relayed to the chosen server, the upload of a data package and the download of rule
// packages with the index of the versions already fetched. Every command takes the page's parameter
// text and answers a reply text; the server's own answers pass through unchanged.

#include <string>

// The server list as {"state":"1","value":[["name","address"],...]}; the shipped default is copied in
// first when there is no list yet.
std::string ReportDataGetReportURL(const std::string& parameter);
// Saves "server_name" with "server_url": a known name gets the new address, a new one comes first.
std::string ReportDataSaveReportURL(const std::string& parameter);
// Posts the page's request as it is.
std::string RelayServerRequest(const std::string& parameter);
// Posts the page's request with the current speciality as "spe_code" of its "params".
std::string RelayServerRequestWithSpeciality(const std::string& parameter);
// Uploads the data package named by "params"'s "file_name", encoded for the server.
std::string ReportDataUploadDataZip(const std::string& parameter);
// Downloads the rule package "file_name" unless the version "update_time" is there already; answers
// its local path. A package that fails the unzip's test is not kept and answers "保存下载的制度包失败："
// with its file name.
std::string ReportDataDownloadRuleZip(const std::string& parameter);

// "<rule transfer folder>ReportData/", where the server list and the upload records live.
std::string GetReportDataFolder();
