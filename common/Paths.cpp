/*
 * Joins, splits and normalises paths as text. ClaimedPath puts a mod.ini path through
 * IsAbsoluteOrDrive and NormalizeRelative so that different spellings of one file end in one form,
 * and SameClaim compares those forms.
 */
#include "common/Paths.h"

#include <algorithm>

#include "platform/Names.h"
#include "platform/Platform.h"

void JoinPath(std::string& folder, const std::string& name) {
    // Counts the separators that meet at the seam: "a" and "b" give 0 and one is added, "a/" and
    // "/b" give 2 and one is dropped; with 1 the texts fit as they are.
    const int seams = (!folder.empty() && folder.back() == plat::kSep ? 1 : 0) +
                      (!name.empty() && name.front() == plat::kSep ? 1 : 0);
    if (seams == 0)
        folder += plat::kSep;
    else if (seams == 2)
        folder.pop_back();
    folder += name;
}

std::string Joined(std::string folder, const std::string& name) {
    JoinPath(folder, name);
    return folder;
}

std::string FolderOfPath(const std::string& path) {
    const std::size_t last = path.find_last_of(plat::kSep);
    if (last == std::string::npos)
        return plat::DriveOf(path);
    return path.substr(0, last + 1);
}

std::string PortablePath(std::string path) {
    std::replace(path.begin(), path.end(), plat::kSep, '/');
    return path;
}

std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', plat::kSep);
    return path;
}

bool NormalizeRelative(const std::string& path, std::vector<std::string>& parts) {
    if (path.find('\0') != std::string::npos)
        return false;
    std::string part;
    auto flush = [&]() {
        if (part == "..") {
            // `parts` serves as the stack: "a/../b" pushes a, pops it and pushes b, while
            // "a/../../b" fails at the second "..". After a failure it may still hold the earlier
            // components.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!flush())
                return false;
        } else {
            part += c;
        }
    }
    // No separator follows the last component, so it is handled here; a closing ".." can still
    // fail.
    return flush();
}

bool IsAbsoluteOrDrive(const std::string& path) {
    if (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        return true;
    return path.size() >= 2 && path[1] == ':';
}

std::optional<std::string> ClaimedPath(const std::string& key) {
    std::vector<std::string> parts;
    if (IsAbsoluteOrDrive(key) || !NormalizeRelative(key, parts) || parts.empty())
        return std::nullopt;
    std::string path;
    for (const auto& part : parts) {
        if (!path.empty())
            path += '/';
        path += part;
    }
    // ".\C:" would be read as a drive once its steps are gone.
    if (IsAbsoluteOrDrive(path))
        return std::nullopt;
    return path;
}

bool SameClaim(const std::string& a, const std::string& b) {
    const auto claimA = ClaimedPath(a);
    const auto claimB = claimA ? ClaimedPath(b) : std::nullopt;
    return claimB && plat::EqualNoCase(*claimA, *claimB);
}
