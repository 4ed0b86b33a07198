/*
 * Reads sections of a text file line by line. ForEachListLine finds the header and hands over
 * entries up to the next header or the end of the file, and ReadListSection collects them. Each
 * search rewinds first, so sections can be read in any order, but the earlier reading position is
 * lost.
 */
#include "common/TextReader.h"

#include <cctype>

namespace {
// isspace is undefined for negative values other than EOF, which a plain char above 0x7F may give,
// hence the cast.
bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

std::string TrimLeft(std::string text) {
    std::size_t b = 0;
    while (b < text.size() && IsBlank(text[b]))
        ++b;
    return text.substr(b);
}

std::string TrimRight(std::string text) {
    std::size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1]))
        --e;
    text.resize(e);
    return text;
}

std::string Trim(std::string text) {
    return TrimRight(TrimLeft(std::move(text)));
}

bool FindSection(CTextFile& file, std::string header) {
    file.Rewind();
    std::string line;
    while (file.ReadLine(line)) {
        if (line == header)
            return true;
    }
    return false;
}

bool ReadTrimmedLine(CTextFile& file, std::string& line) {
    if (!file.ReadLine(line))
        return false;
    line = Trim(std::move(line));
    return true;
}

bool IsSectionHeader(std::string line) {
    return !line.empty() && line.front() == '[';
}

void ForEachListLine(CTextFile& file, const std::string& header,
                     const std::function<void(std::string&)>& take) {
    if (!FindSection(file, header))
        return;
    std::string line;
    // The header that ends the loop has been consumed; the next FindSection still sees it because
    // it rewinds.
    while (ReadTrimmedLine(file, line) && !IsSectionHeader(line)) {
        if (!line.empty())
            take(line);
    }
}

std::vector<std::string> ReadListSection(CTextFile& file, const std::string& header) {
    std::vector<std::string> entries;
    ForEachListLine(file, header, [&](std::string& line) { entries.push_back(std::move(line)); });
    return entries;
}
