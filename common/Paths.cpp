#include "common/Paths.h"

#include <algorithm>

#include "common/TextReader.h"
#include "platform/Platform.h"

void JoinPath(std::string& folder, std::string name) {
    folder = TrimRight(std::move(folder));
    name = TrimLeft(std::move(name));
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
    std::size_t last = path.find_last_of(plat::kSep);
#ifdef _WIN32
    if (last == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
#else
    if (last == std::string::npos)
        return {};
#endif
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
