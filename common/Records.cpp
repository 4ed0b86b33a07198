/*
 * Writes and reads tab-separated records. AppendField escapes tabs, line ends and backslashes, so
 * a raw tab in a written line is a separator and a record stays on one line; SplitFields undoes
 * this.
 */
#include "common/Records.h"

namespace {

void AppendField(std::string& line, std::string_view field) {
    for (const char c : field) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

} // namespace

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        AppendField(line, fields[i]);
    }
    return line;
}

void AppendFields(std::string& text, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const auto field : fields) {
        if (!first)
            text += '\t';
        first = false;
        AppendField(text, field);
    }
}

std::vector<std::string> SplitFields(const std::string& line) {
    // Starting with one field makes an empty line one empty field, and a line ending in a tab ends
    // with an empty field.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            // Consuming the escaped character at once keeps an escaped backslash followed by 't'
            // from being read as a tab.
            const char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}
