// Small text files read whole: line by line with rewinding (the sectioned reader), and the
// profile-file lookup of "[Section]" / "Key=Value" files.
#pragma once

#include <string>

namespace plat {

// Drops a UTF-8 byte-order mark at the start of a text, as editors on Windows write it.
std::string WithoutByteOrderMark(std::string text);
// The same, in place.
void DropByteOrderMark(std::string& text);

// A text read line by line, with rewinding. Lines end at LF; a CR directly before the LF is
// dropped. A byte-order mark at the start is not part of the first line.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // Reads the file. createIfMissing: an empty file is made when none exists, never truncated.
    [[nodiscard]] bool Open(const std::string& path, bool createIfMissing = false);
    // Takes a text already in memory.
    void OpenText(std::string text);
    [[nodiscard]] bool IsOpen() const { return m_open; }
    void Close();
    void Rewind() { m_pos = 0; }
    // False at the end of the text when no character is left.
    [[nodiscard]] bool ReadLine(std::string& line);

private:
    std::string m_text;
    std::size_t m_pos = 0;
    bool m_open = false;
};

// Profile-file lookup of one key in one section: section and key names without
// regard to case, the value after the first '=', blanks around it trimmed, one pair of enclosing
// quotes removed, at most maxChars characters. Empty when the file, section or key is missing.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, std::size_t maxChars = 4095);
// The same lookup in a text already in memory.
std::string GetProfileStringFromText(const std::string& text, const std::string& section,
                                     const std::string& key, std::size_t maxChars = 4095);

} // namespace plat
