#include "util/ResourceClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "util/AsciiText.h"
#include "util/CurlSession.h"
#include "util/FileIo.h"
#include "util/HostUi.h"

namespace {

constexpr const char* kAcceptHeader = "Accept: */*";
constexpr const char* kUserAgentHeader = "User-Agent:  Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
constexpr const char* kNetworkDownMessage = "网络无法连通，请稍候再试!";
// Error texts in the messages are cut to this many characters.
constexpr size_t kErrorTextLimit = 260;

// The fixed request headers, and optionally one more.
HeaderList MakeHeaders(const std::string& extra = std::string()) {
    curl_slist* list = curl_slist_append(nullptr, kAcceptHeader);
    list = curl_slist_append(list, kUserAgentHeader);
    list = curl_slist_append(list, "Cache-Control: no-cache");
    list = curl_slist_append(list, "Pragma: no-cache");
    if (!extra.empty())
        list = curl_slist_append(list, extra.c_str());
    return HeaderList(list);
}

std::string CutErrorText(const std::string& text) {
    return text.size() > kErrorTextLimit ? text.substr(0, kErrorTextLimit) : text;
}

// Whether the host of the URL accepts a connection; nothing is sent.
bool CanConnect(const std::string& url) {
    CurlHandle handle = OpenCurlSession(url);
    if (!handle)
        return false;
    curl_easy_setopt(handle.get(), CURLOPT_CONNECT_ONLY, 1L);
    return curl_easy_perform(handle.get()) == CURLE_OK;
}

bool IsHttpUrl(const std::string& url) {
    CURLU* parts = curl_url();
    if (!parts)
        return false;
    bool isUrl = false;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            isUrl = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parts);
    return isUrl;
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The size of the partial file, 0 when there is none yet.
long long PartialFileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// One download into the partial file: what the response said and what became of its body. The body
// goes through a checked writer: a continued download is appended (a failed write cuts the file back to
// where it stood), a whole resource replaces the partial file only once it is written.
class CPartialDownload {
  public:
    CPartialDownload(const std::string& path, long long resumeFrom) : path(path), resumeFrom(resumeFrom) {}

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        static_cast<CPartialDownload*>(self)->ReadHeader(std::string(data, size * count));
        return size * count;
    }
    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        return static_cast<CPartialDownload*>(self)->WriteBody(data, size * count);
    }

    // Settles where the body goes, from the final status: false when it must not be written.
    bool Decide(long status) {
        if (decided)
            return accepted;
        decided = true;
        if (status == 206 && rangeStart == resumeFrom) {
            accepted = OpenFile(FileWriteMode::kAppend);
        } else if (status == 200) {
            // The whole resource: a partial file of an earlier attempt is started again.
            accepted = OpenFile(FileWriteMode::kReplace);
        } else {
            refusedStatus = status;
            accepted = false;
        }
        return accepted;
    }

    // Puts what was received in place (synced): the whole resource, or the beginning that the next
    // attempt continues from. False, with the error noted, when it cannot be.
    bool KeepReceived() {
        if (!file.IsOpen())
            return true;
        if (!file.Close()) {
            fileFailed = true;
            fileError = file.Error();
            return false;
        }
        return true;
    }

    CURL* session = nullptr;
    long refusedStatus = 0;   // the status whose body was refused
    bool fileFailed = false;  // a write to the partial file failed
    std::string fileError;

  private:
    bool OpenFile(FileWriteMode mode) {
        if (file.Open(path, mode))
            return true;
        fileFailed = true;
        fileError = file.Error();
        return false;
    }

    void ReadHeader(const std::string& line) {
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a redirect): its own headers count.
            rangeStart = -1;
            return;
        }
        static const char kRange[] = "content-range:";
        if (line.size() > sizeof kRange - 1 && strncasecmp(line.c_str(), kRange, sizeof kRange - 1) == 0) {
            // "bytes <first>-<last>/<length>"
            const char* bytes = std::strstr(line.c_str(), "bytes");
            if (bytes) {
                bytes += 5;
                while (*bytes == ' ')
                    ++bytes;
                if (std::isdigit(static_cast<unsigned char>(*bytes)))
                    rangeStart = std::strtoll(bytes, nullptr, 10);
            }
        }
    }

    size_t WriteBody(const char* data, size_t count) {
        long status = 0;
        curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status);
        if (!Decide(status))
            return 0;
        if (!file.Write(std::string_view(data, count))) {
            fileFailed = true;
            fileError = file.Error();
            file.Discard();
            return 0;
        }
        return count;
    }

    CFileWriter file;
    std::string path;
    long long resumeFrom;
    long long rangeStart = -1;
    bool decided = false;
    bool accepted = false;
};

}  // namespace

std::string CResourceClient::QueryResAddress() {
    if (!CanConnect(serviceUrl)) {
        ShowMessage(kNetworkDownMessage);
        return std::string();
    }
    CurlHandle handle = OpenCurlSession(serviceUrl);
    if (!handle) {
        ShowMessage(kNetworkDownMessage);
        return std::string();
    }
    HeaderList headers = MakeHeaders("Content-Type: application/x-www-form-urlencoded");
    static const char kBody[] = "action=QueryResAddress";
    std::string response;
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, AppendCurlText);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &response);
    CURLcode result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        ShowMessage("错误：'" + CutErrorText(curl_easy_strerror(result)) + "'\n");
        return std::string();
    }
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // An error page is no address.
    if (status < 200 || status > 299) {
        ShowMessage("错误：'HTTP " + std::to_string(status) + "'\n");
        return std::string();
    }
    return TrimAsciiSpace(response);
}

int CResourceClient::GetResFile() {
    if (!IsHttpUrl(resourceUrl)) {
        ShowMessage("PathIsURL failed");
        return 0;
    }
    if (!CanConnect(resourceUrl)) {
        ShowMessage(kNetworkDownMessage);
        return 0;
    }
    if (!DownloadWithResume())
        return 0;
    const std::string partialPath = localPath + kPartialDownloadSuffix;
    const std::string refusal = checkComplete ? checkComplete(partialPath) : std::string();
    if (!refusal.empty()) {
        // A damaged whole is no beginning to continue from either.
        unlink(partialPath.c_str());
        ShowMessage("更新失败! 错误 : " + CutErrorText(refusal) + "\n");
        return 0;
    }
    if (FileExists(localPath))
        return 0;
    return RenameFileOver(partialPath, localPath) ? 1 : 0;
}

namespace {

// One request for the rest of the partial file, from its length `resumeFrom` on (0: the whole
// resource). 1 when the partial file holds the whole resource; 0 after a message; -1, with no message,
// when the server holds no bytes after the partial file's length (416): the partial file is then no
// beginning of this resource.
int DownloadRest(const std::string& url, const std::string& partialPath, long long resumeFrom) {
    CurlHandle handle = OpenCurlSession(url);
    if (!handle) {
        ShowMessage("OpenURL Failed!");
        return 0;
    }
    HeaderList headers =
        MakeHeaders(resumeFrom > 0 ? "Range: bytes=" + std::to_string(resumeFrom) + "-" : "");
    CPartialDownload download(partialPath, resumeFrom);
    download.session = handle.get();
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, CPartialDownload::OnHeader);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, CPartialDownload::OnBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &download);
    CURLcode result = curl_easy_perform(handle.get());
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);

    if (download.fileFailed) {
        ShowMessage("更新失败! 错误 : " + CutErrorText(download.fileError) + "\n");
        return 0;
    }
    if (download.refusedStatus != 0 || (result == CURLE_OK && !download.Decide(status))) {
        if (download.fileFailed) {
            ShowMessage("更新失败! 错误 : " + CutErrorText(download.fileError) + "\n");
            return 0;
        }
        if (status == 416 && resumeFrom > 0)
            return -1;
        ShowMessage("更新失败! 网络错误 : " + CutErrorText("HTTP " + std::to_string(status)) + "\n");
        return 0;
    }
    // What arrived is kept, whole or not: an interrupted download goes on from there next time.
    if (!download.KeepReceived()) {
        ShowMessage("更新失败! 错误 : " + CutErrorText(download.fileError) + "\n");
        return 0;
    }
    if (result != CURLE_OK) {
        ShowMessage(status == 0 ? std::string("OpenURL Failed!")
                                : "更新失败! 网络错误 : " + CutErrorText(curl_easy_strerror(result)) + "\n");
        return 0;
    }
    return 1;
}

}  // namespace

int CResourceClient::DownloadWithResume() {
    const std::string partialPath = localPath + kPartialDownloadSuffix;
    int result = DownloadRest(resourceUrl, partialPath, PartialFileSize(partialPath));
    // Nothing lies after the partial file: it is started again once.
    if (result < 0)
        result = DownloadRest(resourceUrl, partialPath, 0);
    return result == 1 ? 1 : 0;
}
