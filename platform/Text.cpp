// Text files read whole, and the profile-file lookup ("[Section]" / "Key=Value").
#include "platform/Text.h"

#include "platform/Files.h"
#include "platform/Names.h"

#include <cctype>

namespace plat {

namespace {

// Holds a whole text in memory, hands it out line by line, and finds one key of one section on top
// of that. The lookup by path reads the file and passes its text to the lookup in memory, which
// walks it through a TextFile. One flag, set anew at each '[' line, tells whether the current
// lines belong to the wanted section.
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

void DropByteOrderMark(std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
}

std::string WithoutByteOrderMark(std::string text) {
    DropByteOrderMark(text);
    return text;
}

bool TextFile::Open(const std::string& path, bool createIfMissing) {
    Close();
    if (createIfMissing && !CreateFileIfMissing(path))
        return false;
    // A folder is turned away before the read, so the caller sees an ordinary failed open. The
    // object was closed first and stays closed on each failure here.
    if (IsFolder(path))
        return false;
    auto text = ReadFile(path);
    if (!text)
        return false;
    OpenText(std::move(*text));
    return true;
}

void TextFile::OpenText(std::string text) {
    m_text = std::move(text);
    DropByteOrderMark(m_text);
    m_pos = 0;
    m_open = true;
}

void TextFile::Close() {
    m_text = {};
    m_pos = 0;
    m_open = false;
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    if (!m_open || m_pos >= m_text.size())
        return false;
    std::size_t end = m_text.find('\n', m_pos);
    // With "A\r\nB" the first call finds the LF at 2, gives "A" and moves to 3; the second finds
    // none, gives "B" and moves to 4, the end. A text that ends in LF therefore yields no empty
    // last line.
    const std::size_t next = end == std::string::npos ? m_text.size() : end + 1;
    if (end == std::string::npos)
        end = m_text.size();
    line.assign(m_text, m_pos, end - m_pos);
    m_pos = next;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, std::size_t maxChars) {
    const auto text = ReadFile(path);
    return text ? GetProfileStringFromText(*text, section, key, maxChars) : std::string();
}

std::string GetProfileStringFromText(const std::string& text, const std::string& section,
                                     const std::string& key, std::size_t maxChars) {
    TextFile file;
    file.OpenText(text);
    bool inSection = false;
    std::string line;
    while (file.ReadLine(line)) {
        const std::string t = TrimBlanks(line);
        if (!t.empty() && t.front() == '[') {
            const std::size_t close = t.find(']');
            const std::string name =
                TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = EqualNoCase(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos || !EqualNoCase(TrimBlanks(t.substr(0, eq)), key))
            continue;
        std::string value = TrimBlanks(t.substr(eq + 1));
        // Quotes come off after the trimming, so blanks inside them survive: Key=" a " gives a
        // with a blank on both sides.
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
