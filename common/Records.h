// Records of tab-separated fields, one per line, as the journal and the ledger keep them.
// Tabs, line ends and backslashes inside a field are escaped.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One record as a line, without its line end.
std::string JoinFields(const std::vector<std::string>& fields);
// The same, appended to a text.
void AppendFields(std::string& text, std::initializer_list<std::string_view> fields);
// The fields of one line (without its line end).
std::vector<std::string> SplitFields(const std::string& line);
