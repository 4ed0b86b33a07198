// Texts at the edge of the Windows program: UTF-8 inside, UTF-16 in every system call. Texts from
// packages, the registry or ledgers are shown escaped (see Printable).
#pragma once

#include "common/Printable.h"

#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win {

// UTF-8 <-> UTF-16.
std::wstring ToWide(const std::string& text);
std::string FromWide(const std::wstring& text);

// A text as a control shows it: escaped, and in a paragraph each line feed as CR LF.
std::wstring Shown(const std::string& text, TextShape shape = TextShape::Line);

// A Windows file filter as the file dialogs take it: "Label (*.a)|*.a||" with each '|' a NUL.
std::wstring DialogFilter(const std::string& filter);

// The program's name in every title bar and message box.
inline constexpr const char* kApplicationName = "Varlock Tessel";

// Sets and reads a window's text.
void SetText(HWND window, const std::string& text, TextShape shape = TextShape::Line);
void SetItemText(HWND dialog, int id, const std::string& text, TextShape shape = TextShape::Line);
std::string TextOf(HWND window);

// The arguments of a command line, as the C runtime would split it, in UTF-8 (the program's name
// first).
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine);

// A path made absolute against the current folder (a relative one, as the shell may pass it).
std::string AbsolutePath(const std::string& path);

} // namespace win
