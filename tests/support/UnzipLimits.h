#pragma once
// Archives far bigger inside than outside, and the two limits an unzip meets in tests: the unzip cap
// lowered, and a file-size limit that cuts writes short as a full disk does.

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Shell.h"
#include "util/InfoZip.h"

// Lowers the unzip cap for its scope.
class CUnzipCap {
  public:
    explicit CUnzipCap(long long bytes) : saved_(MaxUnzippedBytes()) { MaxUnzippedBytes() = bytes; }
    ~CUnzipCap() { MaxUnzippedBytes() = saved_; }
    CUnzipCap(const CUnzipCap&) = delete;
    CUnzipCap& operator=(const CUnzipCap&) = delete;

  private:
    long long saved_;
};

// For its scope no file of the process is written beyond `bytes`: a write across the limit is cut
// short and the next one fails, as on a full disk (SIGXFSZ is ignored meanwhile). Keep the scope to
// the call under test: database files are larger than such a limit.
class CFileSizeLimit {
  public:
    explicit CFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~CFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// One member of a padded zip: its text followed by `padding` zero digits, which deflate packs to
// almost nothing.
struct PaddedMember {
    std::string name, text;
    long long padding = 0;
};

// Adds the members to the zip (made when missing) with Python's zipfile, deflated. Names and texts are
// ASCII. False when Python fails.
inline bool AddPaddedMembers(const std::string& zip, const std::vector<PaddedMember>& members) {
    auto literal = [](const std::string& text) {
        std::string quoted = "'";
        for (char c : text) {
            if (c == '\\' || c == '\'')
                quoted += '\\';
            if (c == '\n')
                quoted += "\\n";
            else
                quoted += c;
        }
        return quoted + "'";
    };
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_DEFLATED)\n";
    for (const PaddedMember& m : members)
        script += "z.writestr(" + literal(m.name) + ", " + literal(m.text) + " + '0' * " +
                  std::to_string(m.padding) + ")\n";
    script += "z.close()\n";
    const std::string scriptPath = zip + ".py";
    std::ofstream(scriptPath) << script;
    const int status = RunShell("python3 '" + scriptPath + "' '" + zip + "'");
    std::remove(scriptPath.c_str());
    return status == 0;
}

// Makes the member `name` of the zip lie about its size: both its size fields (local header and
// central directory) say `declared` bytes, whatever it holds. False when the name is not found twice.
inline bool MakeMemberLie(const std::string& zip, const std::string& name, unsigned declared) {
    std::string bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string size(4, '\0');
    for (int i = 0; i < 4; ++i)
        size[i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    int patched = 0;
    for (size_t at = 0; (at = bytes.find(name, at)) != std::string::npos; at += name.size()) {
        const bool central = at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
        const bool local = at >= 30 && bytes.compare(at - 30, 4, "PK\x03\x04") == 0;
        if (!central && !local)
            continue;
        bytes.replace(at - (central ? 46 - 24 : 30 - 22), 4, size);
        ++patched;
    }
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    return patched == 2;
}
