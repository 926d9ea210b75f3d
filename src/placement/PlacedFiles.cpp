#include "placement/PlacedFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "util/FileIo.h"

using namespace placing;

namespace placing {

bool IsPresent(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void SyncFolders(std::vector<std::string>& folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        SyncFolder(folder);
    folders.clear();
}

bool RemoveTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return UnlinkGone(path);
    bool removed = true;
    if (DIR* folder = opendir(path.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                removed = RemoveTree(path + "/" + name) && removed;
        }
        closedir(folder);
    }
    return (rmdir(path.c_str()) == 0 || errno == ENOENT) && removed;
}

bool LinkTree(const std::string& from, const std::string& to, std::vector<std::string>& folders) {
    if (mkdir(to.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    folders.push_back(to);
    DIR* folder = opendir(from.c_str());
    if (!folder)
        return false;
    bool linked = true;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const std::string source = from + "/" + name, target = to + "/" + name;
        if (lstat(source.c_str(), &info) != 0)
            linked = false;
        else if (S_ISDIR(info.st_mode))
            linked = LinkTree(source, target, folders) && linked;
        else
            linked = link(source.c_str(), target.c_str()) == 0 && linked;
    }
    closedir(folder);
    return linked;
}

bool KeepBeside(const std::string& path, const std::string& kept) {
    unlink(kept.c_str());  // one a killed try of this placement left
    return link(path.c_str(), kept.c_str()) == 0 ||
           CopyWholeFile(path, kept, std::numeric_limits<long long>::max());
}

}  // namespace placing

namespace {

// Puts a file or folder set aside back at its name, replacing whatever stands there. True when it is
// back (or was never set aside).
bool PutBack(const std::string& kept, const std::string& path, std::vector<std::string>& folders) {
    struct stat info, standing;
    if (lstat(kept.c_str(), &info) != 0)
        return errno == ENOENT;
    folders.push_back(GetParentFolder(path));
    // Still the same file (kept by a link, nothing placed over it): a rename would leave both names.
    if (lstat(path.c_str(), &standing) == 0 && IsSameInode(standing, info))
        return UnlinkGone(kept);
    if (S_ISDIR(info.st_mode) && !RemoveTree(path))
        return false;
    if (rename(kept.c_str(), path.c_str()) == 0)
        return true;
    // A full disk may refuse the rename where links still go; a kill on the way leaves the kept name
    // whole for the next try.
    const int renameError = errno;
    NoteFileFault();
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> made;
        if (RemoveTree(path) && LinkTree(kept, path, made)) {
            SyncFolders(made);
            return RemoveTree(kept);
        }
    } else if (UnlinkGone(path) && link(kept.c_str(), path.c_str()) == 0) {
        return UnlinkGone(kept);
    }
    Report(path + " could not be put back as it was: " + std::strerror(renameError));
    return false;
}

}  // namespace

// ---- one change ----

bool UndoPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace: {
            // Still under its own name, the new file never took the target's.
            const bool temporaryStood = IsPresent(file.temporary);
            if (temporaryStood) {
                folders.push_back(GetParentFolder(file.temporary));
                if (!UnlinkGone(file.temporary))
                    return false;
            }
            if (file.earlier)
                return true;
            // The target is this placement's only while it is still the new file; a journal from
            // before identities were kept can only tell that the new file left its own name.
            const bool ours = file.placed.known && !IsBroken(EPlacementBreak::kUndoIgnoresIdentity)
                                  ? IsSameFile(file.path, file.placed, file.elsewhere)
                                  : (file.legacy || IsBroken(EPlacementBreak::kUndoIgnoresIdentity)) &&
                                        !temporaryStood && IsPresent(file.path);
            if (!file.kept.empty()) {
                struct stat kept, standing;
                if (lstat(file.kept.c_str(), &kept) != 0)
                    return errno == ENOENT;  // back already
                const bool stands = lstat(file.path.c_str(), &standing) == 0;
                // Ours, or nothing there (a put-back cut short): the old file comes back.
                if (ours || !stands)
                    return PutBack(file.kept, file.path, folders);
                folders.push_back(GetParentFolder(file.kept));
                // Never replaced, the old file stands under both names; else another command's file
                // stands there now.
                if (!IsSameInode(standing, kept))
                    Report(file.path + " changed after this placement; it is left as it stands");
                return UnlinkGone(file.kept);
            }
            if (ours) {
                folders.push_back(GetParentFolder(file.path));
                return UnlinkGone(file.path);  // it took a name where nothing stood
            }
            if (!temporaryStood && file.placed.known && IsPresent(file.path))
                Report(file.path + " changed after this placement; it is left as it stands");
            return true;
        }
        case CPlacedFile::EKind::kRemove: {
            if (file.earlier || file.kept.empty())
                return true;
            struct stat kept, standing;
            if (lstat(file.kept.c_str(), &kept) != 0)
                return errno == ENOENT;  // back already, or never set aside
            if (lstat(file.path.c_str(), &standing) == 0 && !IsSameInode(standing, kept)) {
                // Made anew by another command since: it stays, and this placement's copy goes.
                Report(file.path + " was made again after this placement; it is left as it stands");
                folders.push_back(GetParentFolder(file.kept));
                return RemoveTree(file.kept);
            }
            return PutBack(file.kept, file.path, folders);
        }
        case CPlacedFile::EKind::kMadeInPlace:
            if (file.placed.known && !IsBroken(EPlacementBreak::kUndoIgnoresIdentity)) {
                if (IsSameFile(file.path, file.placed, file.elsewhere)) {
                    folders.push_back(GetParentFolder(file.path));
                    return UnlinkGone(file.path);
                }
                if (IsPresent(file.path))
                    Report(file.path + " changed after this placement; it is left as it stands");
                return true;
            }
            folders.push_back(GetParentFolder(file.path));
            return RemoveTree(file.path);
        case CPlacedFile::EKind::kKeep: {
            folders.push_back(GetParentFolder(file.path));
            const bool linking = RemoveTree(file.kept + kLinkingSuffix);
            // A keep whose links were never whole left the path as it stood: nothing to put back.
            if (!file.existed)
                return RemoveTree(file.path) && linking;
            return PutBack(file.kept, file.path, folders) && linking;
        }
    }
    return true;
}

bool FinishPlacedFile(const CPlacedFile& file, std::vector<std::string>& folders) {
    switch (file.kind) {
        case CPlacedFile::EKind::kReplace: {
            bool done = true;
            if (IsPresent(file.temporary)) {
                folders.push_back(GetParentFolder(file.temporary));
                done = UnlinkGone(file.temporary);
            }
            if (!file.kept.empty()) {
                folders.push_back(GetParentFolder(file.kept));
                done = UnlinkGone(file.kept) && done;
            }
            return done;
        }
        case CPlacedFile::EKind::kRemove:
            if (file.kept.empty())
                return true;
            folders.push_back(GetParentFolder(file.kept));
            return RemoveTree(file.kept);
        case CPlacedFile::EKind::kMadeInPlace:
            return true;
        case CPlacedFile::EKind::kKeep: {
            folders.push_back(GetParentFolder(file.path));
            const bool linking = RemoveTree(file.kept + kLinkingSuffix);
            return RemoveTree(file.kept) && linking;
        }
    }
    return true;
}

namespace placing {

bool SettlePlacedFiles(const std::vector<CPlacedFile>& files, bool keep, bool syncFolders) {
    std::vector<std::string> folders;
    bool done = true;
    if (keep) {
        for (const CPlacedFile& file : files)
            done = FinishPlacedFile(file, folders) && done;
    } else {
        for (auto file = files.rbegin(); file != files.rend(); ++file)
            done = UndoPlacedFile(*file, folders) && done;
    }
    if (!syncFolders)
        folders.clear();
    SyncFolders(folders);
    return done;
}

}  // namespace placing
