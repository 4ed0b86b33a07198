// The sectioned text reader shared by instmods.ini and mod.ini.
#pragma once

#include "platform/Platform.h"

#include <functional>
#include <string>
#include <vector>

using CTextFile = plat::TextFile;

// Rewinds the file and looks for a line equal to the header, byte for byte and untrimmed.
// On success the file is positioned on the line after it; otherwise it is at its end.
bool FindSection(CTextFile& file, std::string header);

// Reads the next line with leading and trailing white space removed. False at the end of file.
bool ReadTrimmedLine(CTextFile& file, std::string& line);

// True when the text is not empty and begins with '['.
bool IsSectionHeader(std::string line);

// The non-empty trimmed entries of one list section, in file order (empty when it is absent).
std::vector<std::string> ReadListSection(CTextFile& file, const std::string& header);
// The same entries handed over one at a time, for sections too long to hold twice.
void ForEachListLine(CTextFile& file, const std::string& header,
                     const std::function<void(std::string&)>& take);

// White space as the C locale's isspace sees it: blank, tab, LF, VT, FF, CR.
std::string TrimLeft(std::string text);
std::string TrimRight(std::string text);
std::string Trim(std::string text);
