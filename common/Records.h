// Records of tab-separated fields, one per line, as the journal and the ledger keep them.
// Tabs, line ends and backslashes inside a field are escaped.
#pragma once

#include <string>
#include <vector>

// One record as a line, without its line end.
std::string JoinFields(const std::vector<std::string>& fields);
// The fields of one line (without its line end).
std::vector<std::string> SplitFields(const std::string& line);
