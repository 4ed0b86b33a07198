/*
 * Extracts a few fields from YAML and JSON by scanning the text, without building a document tree.
 * The YAML side goes line by line, tracks which top-level section it is in and hands the text
 * after a key's colon to a scalar decoder. The JSON side walks from string to string and ignores
 * nesting, so a matching key counts at any depth. Neither side reports errors: the caller gets
 * whatever was found, possibly nothing.
 */
#include "config/LauncherRecords.h"

#include <cstdint>

namespace {

// Carriage returns count as blanks so that lines with CRLF endings, split at the line feed,
// compare equal to plain ones. The result is a view into the caller's text.
std::string_view TrimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A YAML scalar as a plain, single-quoted or double-quoted value on one line.
std::string YamlScalar(std::string_view text) {
    text = TrimmedBlanks(text);
    // The size test stops a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            out.push_back(text[i]);
            // The bound keeps the closing quote from being taken as the second half of a pair.
            // 'it''s' gives it's.
            if (text[i] == '\'' && i + 2 < text.size() && text[i + 1] == '\'')
                ++i; // '' is one quote
        }
        return out;
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            // The same bound keeps the closing quote out of an escape. Inside double quotes
            // C:\\Games gives C:\Games.
            if (text[i] == '\\' && i + 2 < text.size()) {
                const char next = text[++i];
                out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }
    // A plain scalar ends at a comment.
    if (const auto comment = text.find(" #"); comment != std::string_view::npos)
        text = TrimmedBlanks(text.substr(0, comment));
    return std::string(text);
}

// The leading byte carries the top bits and each byte after it six more. 0xE9 takes the two-byte
// branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Callers pass at most 0x10FFFF, the largest value a
// surrogate pair can form.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Four hex digits at `at`; false when they are not.
bool Hex4(std::string_view text, std::size_t at, std::uint32_t& value) {
    if (at + 4 > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// The JSON string that starts with the quote at `at`; `at` moves past it. False when the string
// is not well formed.
bool JsonString(std::string_view text, std::size_t& at, std::string& out) {
    out.clear();
    // Each branch leaves `at` on the last character it used, and the loop's increment then moves
    // on.
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++at >= text.size())
            return false;
        switch (text[at]) {
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'u': {
            std::uint32_t code = 0;
            if (!Hex4(text, at + 1, code))
                return false;
            // This moves from the u to the last of its four digits.
            at += 4;
            std::uint32_t low = 0;
            if (code >= 0xD800 && code < 0xDC00 && text.substr(at + 1, 2) == "\\u" &&
                Hex4(text, at + 3, low) && low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            AppendUtf8(out, code);
            break;
        }
        default: // \" \\ \/
            out.push_back(text[at]);
        }
    }
    return false;
}

} // namespace

CLutrisGame ReadLutrisGame(std::string_view text) {
    CLutrisGame game;
    bool inGame = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // Advancing before any of the checks lets each continue below go on to the next line.
        start = end + 1;
        const std::string_view content = TrimmedBlanks(line);
        if (content.empty() || content.front() == '#')
            continue;
        // Blank lines are already gone, so front() has a character to read. Comments are skipped
        // first too, so an unindented one does not end the section.
        const bool indented = line.front() == ' ' || line.front() == '\t';
        if (!indented) {
            // Every unindented line decides the section anew, so the next top-level key closes
            // game.
            inGame = content == "game:";
            continue;
        }
        if (!inGame)
            continue;
        // Only the first colon splits the line, so a value such as C:\g\a.exe keeps its own. If a
        // key is repeated, the later value replaces the earlier one.
        const auto colon = content.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = content.substr(0, colon);
        if (key == "exe")
            game.exe = YamlScalar(content.substr(colon + 1));
        else if (key == "prefix")
            game.prefix = YamlScalar(content.substr(colon + 1));
    }
    return game;
}

std::vector<std::string> ReadHeroicWinePrefixes(std::string_view text) {
    std::vector<std::string> prefixes;
    std::string token;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '"') {
            ++at;
            continue;
        }
        // Every string is consumed whole, so quotes or key names inside a longer value are not
        // mistaken for a key. A malformed string ends the scan, and the prefixes found before it
        // are still returned.
        if (!JsonString(text, at, token))
            break;
        if (token != "winePrefix")
            continue;
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        // Without a colon the word was a value, not a key. The scan resumes from here, so a string
        // that follows is still examined.
        if (at >= text.size() || text[at] != ':')
            continue;
        ++at;
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        // A value that is not a string, such as null, adds nothing and the outer loop passes over
        // it. Empty prefixes are dropped, while repeated ones stay.
        if (at < text.size() && text[at] == '"') {
            if (!JsonString(text, at, token))
                break;
            if (!token.empty())
                prefixes.push_back(token);
        }
    }
    return prefixes;
}
