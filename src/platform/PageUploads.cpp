#include "platform/PageUploads.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "json/JsonPath.h"
#include "platform/ServerParts.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

constexpr const char* kUploadsTooLarge = "等待处理的上传文件过多，请先完成已上传文件的操作";
static_assert(CPageUploads::kDefaultQuotaBytes == 2ull * static_cast<unsigned long long>(kMaxReadFileBytes));
// And how many of them may wait (each is a folder of its own); beyond either, the oldest makes room.
constexpr size_t kMaxWaitingUploads = 64;
// How long an upload waits for the command that names it.
constexpr std::chrono::hours kUploadLifetime{1};
constexpr const char* kUploadNameRefused = "上传的文件名不正确";
constexpr const char* kUploadNotSaved = "上传的文件无法保存";
constexpr const char* kUploadCut = "上传的文件不完整";
// A name leaves room for the writer's name beside it within the file system's limit of 255 bytes.
constexpr size_t kMaxUploadNameBytes = 200;

// The uploaded file's name as it is placed: its last part (either separator), refused (empty) when that
// is empty, "." or "..", too long, not UTF-8, or holds a control character.
std::string ReduceUploadName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last.size() > kMaxUploadNameBytes)
        return "";
    for (unsigned char c : last)
        if (c < 0x20 || c == 0x7F)
            return "";
    return IsWellFormedUtf8(last) ? last : "";
}

}  // namespace

CPageUploads::CPageUploads(std::string folder, unsigned long long quota)
    : programFolder(std::move(folder)), quotaBytes(quota) {}

void CPageUploads::Receive(const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& readBody) {
    const std::string name = ReduceUploadName(request.get_param_value("name"));
    if (name.empty()) {
        SetRefusalReply(response, 400, kUploadNameRefused);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(filesMutex);
        DropStaleUploads(kMaxWaitingUploads - 1);
    }
    const std::string token = MakeRandomHex(4);
    const std::string folder =
        programFolder + "/" + GetWorkFolderName(programFolder) + "/" + kUploadFolderName + "/" + token;
    const std::string path = folder + "/" + name;
    CFileWriter file;
    if (!MakeDirectoryPath(folder) || !file.Open(path)) {
        RemoveFolder(folder);
        SetRefusalReply(response, 500, kUploadNotSaved);
        return;
    }
    // Bounded here too: a body sent in chunks announces no length. What it takes counts towards the
    // uploads' quota as it arrives.
    unsigned long long received = 0;
    unsigned long long reserved = 0;
    bool tooLarge = false;
    bool overQuota = false;
    const bool read = readBody([&](const char* data, size_t length) {
        received += length;
        if (received > static_cast<unsigned long long>(kMaxReadFileBytes)) {
            tooLarge = true;
            return false;
        }
        if (!ReserveUploadBytes(length)) {
            overQuota = true;
            return false;
        }
        reserved += length;
        return file.Write(std::string_view(data, length));
    });
    if (!read || !file.Close()) {
        file.Discard();
        RemoveFolder(folder);
        ReleaseUploadBytes(reserved);
        if (tooLarge)
            SetRefusalReply(response, 413, kUploadTooLarge);
        else if (overQuota)
            SetRefusalReply(response, 413, kUploadsTooLarge);
        else if (read)
            SetRefusalReply(response, 500, kUploadNotSaved);
        else
            SetRefusalReply(response, 400, kUploadCut);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(filesMutex);
        uploads[token] = {path, reserved, std::chrono::steady_clock::now()};
    }
    Json::Value answer(Json::objectValue);
    answer["token"] = token;
    answer["name"] = name;
    // For the commands that read a file by its path rather than through a dialog.
    answer["path"] = path;
    SetJson(response, WriteJsonCompact(answer));
}

bool CPageUploads::Spend(const std::string& token, std::string& path) {
    std::lock_guard<std::mutex> lock(filesMutex);
    DropStaleUploads(uploads.size());
    auto found = uploads.find(token);
    if (found == uploads.end())
        return false;
    path = found->second.path;
    waitingUploadBytes -= found->second.bytes;
    uploads.erase(found);
    return true;
}

void CPageUploads::Release(const std::string& token) {
    std::lock_guard<std::mutex> lock(filesMutex);
    auto found = uploads.find(token);
    if (found == uploads.end())
        return;
    RemoveFolder(GetPathFolder(found->second.path));
    waitingUploadBytes -= found->second.bytes;
    uploads.erase(found);
}

void CPageUploads::DropExpired() {
    std::lock_guard<std::mutex> lock(filesMutex);
    DropStaleUploads(uploads.size());
}

void CPageUploads::RemoveAll() {
    std::lock_guard<std::mutex> lock(filesMutex);
    for (const auto& [token, upload] : uploads)
        RemoveFolder(GetPathFolder(upload.path));
    uploads.clear();
    waitingUploadBytes = 0;
}

void CPageUploads::DropStaleUploads(size_t keep) {
    const auto now = std::chrono::steady_clock::now();
    while (!uploads.empty()) {
        auto oldest = std::min_element(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
            return a.second.placed < b.second.placed;
        });
        if (uploads.size() <= keep && now - oldest->second.placed < kUploadLifetime)
            break;
        RemoveFolder(GetPathFolder(oldest->second.path));
        waitingUploadBytes -= oldest->second.bytes;
        uploads.erase(oldest);
    }
}

bool CPageUploads::ReserveUploadBytes(unsigned long long bytes) {
    std::lock_guard<std::mutex> lock(filesMutex);
    while (waitingUploadBytes + bytes > quotaBytes && !uploads.empty())
        DropStaleUploads(uploads.size() - 1);
    if (waitingUploadBytes + bytes > quotaBytes)
        return false;
    waitingUploadBytes += bytes;
    return true;
}

void CPageUploads::ReleaseUploadBytes(unsigned long long bytes) {
    std::lock_guard<std::mutex> lock(filesMutex);
    waitingUploadBytes -= std::min(bytes, waitingUploadBytes);
}
