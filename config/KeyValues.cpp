/*
 * Turns brace-nested key/value text into a tree of entries, then picks library folder paths out of
 * that tree. One cursor moves forward through the text while the reader recurses once per block,
 * so each nested call resumes exactly where its caller stopped. Any failure unwinds through every
 * level and the whole parse yields nullopt. The folder lookup works on the finished tree alone and
 * accepts both layouts of the list.
 */
#include "config/KeyValues.h"

#include <cctype>

namespace {

// Deeper than any record Steam writes; keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 32;

// The size check also keeps b[i] in range. The casts matter because std::tolower is undefined for
// negative char values, which UTF-8 bytes can be.
bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class CReader {
public:
    explicit CReader(std::string_view text) : m_text(text) {
        // A byte order mark left in place would be read as a bare key, with the first quoted key
        // as its value; the brace after it would then fail the parse.
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_at = 3;
    }

    // Entries up to the end of the text (depth 0) or to the brace that closes the block.
    bool Entries(std::vector<CKeyValue>& out, int depth) {
        // The top level is depth 0, so 32 nested blocks pass and the 33rd fails.
        if (depth > kMaxDepth)
            return false;
        for (;;) {
            SkipSpace();
            // Running out of text is a proper end only outside all blocks; deeper down it means a
            // missing closing brace.
            if (m_at >= m_text.size())
                return depth == 0;
            if (m_text[m_at] == '}') {
                ++m_at;
                // At depth 0 there is no block to close, so a stray brace fails the parse.
                return depth > 0;
            }
            CKeyValue entry;
            if (!Token(entry.key))
                return false;
            SkipSpace();
            if (m_at < m_text.size() && m_text[m_at] == '{') {
                ++m_at;
                entry.block = true;
                // The nested call consumes the closing brace, so the cursor is already past the
                // block on return.
                if (!Entries(entry.children, depth + 1))
                    return false;
            } else if (!Token(entry.value)) {
                return false;
            }
            SkipCondition();
            out.push_back(std::move(entry));
        }
    }

private:
    void SkipSpace() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_at;
            } else if (m_text.substr(m_at, 2) == "//") {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
            } else {
                return;
            }
        }
    }

    // A [$WIN32]-style condition after an entry: it holds for the systems Steam runs on here.
    void SkipCondition() {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == '[') {
            // Without a closing bracket the rest of the text is skipped, which ends the parse well
            // at the top level but fails it inside a block.
            const std::size_t end = m_text.find(']', m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
        }
    }

    // A quoted or bare key or value.
    bool Token(std::string& out) {
        if (m_at >= m_text.size())
            return false;
        // Bare text takes backslashes literally. It is empty when a brace stands where a token is
        // due, which is how a key without a value before a closing brace is refused.
        if (m_text[m_at] != '"') {
            const std::size_t start = m_at;
            while (m_at < m_text.size() &&
                   !std::isspace(static_cast<unsigned char>(m_text[m_at])) && m_text[m_at] != '"' &&
                   m_text[m_at] != '{' && m_text[m_at] != '}')
                ++m_at;
            out.assign(m_text.substr(start, m_at - start));
            return !out.empty();
        }
        // Characters are appended, so the caller must pass an empty string, as a fresh entry's
        // fields are.
        for (++m_at; m_at < m_text.size(); ++m_at) {
            char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\' && m_at + 1 < m_text.size()) {
                // Stepping onto the escaped character here keeps \" from ending the token.
                // C:\\Games gives C:\Games, and C:\Games, whose \G is no escape, gives the same.
                switch (m_text[++m_at]) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '\\':
                    c = '\\';
                    break;
                case '"':
                    c = '"';
                    break;
                default: // not an escape: both characters stand
                    out.push_back('\\');
                    c = m_text[m_at];
                }
            }
            out.push_back(c);
        }
        return false; // the quote is never closed
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

bool IsIndex(const std::string& key) {
    // The loop below would accept an empty key, as it has no character to reject.
    if (key.empty())
        return false;
    for (const char c : key)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// The result points into children, so it lasts only while that vector is unchanged. A plain entry
// has no children and gives nullptr.
const CKeyValue* CKeyValue::Find(std::string_view name) const {
    for (const auto& child : children)
        if (EqualAsciiNoCase(child.key, name))
            return &child;
    return nullptr;
}

// Empty text gives an empty list, not nullopt. Keys and values are copied, so the result does not
// depend on the text staying alive.
std::optional<std::vector<CKeyValue>> ParseKeyValues(std::string_view text) {
    std::vector<CKeyValue> entries;
    CReader reader(text);
    if (!reader.Entries(entries, 0))
        return std::nullopt;
    return entries;
}

std::vector<std::string> SteamLibraryFolders(const std::vector<CKeyValue>& entries) {
    std::vector<std::string> folders;
    for (const auto& top : entries) {
        if (!top.block || !EqualAsciiNoCase(top.key, "libraryfolders"))
            continue;
        for (const auto& library : top.children) {
            if (!IsIndex(library.key))
                continue; // "TimeNextStatsReport", "contentstatsid" and the like
            // A plain entry is the older form, with the folder as its value; a block holds the
            // folder under its path key. Empty paths are dropped, but repeated ones are kept.
            if (!library.block) {
                if (!library.value.empty())
                    folders.push_back(library.value);
            } else if (const CKeyValue* path = library.Find("path");
                       path && !path->block && !path->value.empty()) {
                folders.push_back(path->value);
            }
        }
    }
    return folders;
}
