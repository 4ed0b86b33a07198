// Profile-file lookup ("[Section]" / "Key=Value" files) with the Windows rules.
#include "platform/Platform.h"

#include <cctype>

namespace plat {

namespace {

// Looks up one key by walking the lines of a file once and returning at the first match. A line
// that starts with '[' sets a flag telling whether the wanted section is current, and other lines
// count only while it is set, so a section that appears twice is searched in both places. A file
// that cannot be opened gives the same empty string as a missing key.
std::string TrimBlanks(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, std::size_t maxChars) {
    TextFile file;
    if (!file.Open(path))
        return {};
    bool inSection = false;
    std::string line;
    while (file.ReadLine(line)) {
        std::string t = TrimBlanks(line);
        if (!t.empty() && t.front() == '[') {
            std::size_t close = t.find(']');
            std::string name =
                TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = EqualNoCase(name, section);
            continue;
        }
        if (!inSection)
            continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos || !EqualNoCase(TrimBlanks(t.substr(0, eq)), key))
            continue;
        std::string value = TrimBlanks(t.substr(eq + 1));
        // The size check keeps a lone quote from serving as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.size() > maxChars)
            value.resize(maxChars);
        return value;
    }
    return {};
}

} // namespace plat
