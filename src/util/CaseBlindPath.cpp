#include "util/CaseBlindPath.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "util/AsciiText.h"

namespace fs = std::filesystem;

namespace {

// The entry of the folder named `name`: the exact spelling when it exists, else the first spelling
// that differs only in case. The empty path when none.
fs::path FindEntry(const fs::path& folder, const std::string& name) {
    std::error_code error;
    fs::path exact = folder / name;
    if (fs::symlink_status(exact, error).type() != fs::file_type::not_found && !error)
        return exact;
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string entry = it->path().filename().string();
        if (EqualsNoCaseAscii(entry, name))
            matches.push_back(entry);
    }
    if (matches.empty())
        return {};
    return folder / *std::min_element(matches.begin(), matches.end());
}

bool IsBelow(const fs::path& path, const fs::path& root) {
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

}  // namespace

bool FindPathBelow(const std::string& root, const std::string& relativePath, std::string& found) {
    std::error_code error;
    fs::path canonicalRoot = fs::canonical(root, error);
    if (error)
        return false;
    fs::path current = canonicalRoot;
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = relativePath.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = relativePath.size();
        std::string name = relativePath.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == ".." || name.find('\0') != std::string::npos)
            return false;
        current = FindEntry(current, name);
        if (current.empty())
            return false;
    }
    // A symbolic link below the root may point anywhere: judge where it leads.
    fs::path target = fs::canonical(current, error);
    if (error || !IsBelow(target, canonicalRoot))
        return false;
    found = current.string();
    return true;
}
