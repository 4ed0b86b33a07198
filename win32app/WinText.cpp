/*
 * Converts between the program's UTF-8 strings and the UTF-16 that Windows calls take. SetItemText
 * goes through SetText, which passes its text through Shown, so control texts are escaped on the
 * way out; TextOf converts back without undoing the escapes.
 */
#include "win32app/WinText.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <memory>

namespace win {

std::wstring ToWide(const std::string& text) {
    return plat::win::Wide(text);
}

std::string FromWide(const std::wstring& text) {
    return plat::win::Narrow(text);
}

std::wstring Shown(const std::string& text, TextShape shape) {
    const std::wstring wide = ToWide(Printable(text, shape));
    if (shape == TextShape::Line)
        return wide;
    std::wstring lines;
    lines.reserve(wide.size());
    for (const wchar_t c : wide) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    return lines;
}

std::wstring DialogFilter(const std::string& filter) {
    // The result has NULs inside it, so a copy made from its bare pointer would stop after the
    // first label.
    std::wstring wide = ToWide(filter);
    for (wchar_t& c : wide)
        if (c == L'|')
            c = L'\0';
    // Two NULs end the list, whether or not the filter ended in "||".
    wide.append(2, L'\0');
    return wide;
}

void SetText(HWND window, const std::string& text, TextShape shape) {
    ::SetWindowTextW(window, Shown(text, shape).c_str());
}

void SetItemText(HWND dialog, int id, const std::string& text, TextShape shape) {
    SetText(::GetDlgItem(dialog, id), text, shape);
}

std::string TextOf(HWND window) {
    // The extra character is room for the NUL that GetWindowTextW writes. The resize then cuts the
    // string to what was copied, which is nothing on failure.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return FromWide(text);
}

std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
    int count = 0;
    // The array and its strings are one block, freed by a single LocalFree. On failure the pointer
    // is null and the result stays empty.
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(
        ::CommandLineToArgvW(commandLine, &count), &::LocalFree);
    std::vector<std::string> result;
    for (int i = 0; args && i < count; ++i)
        result.push_back(FromWide(args.get()[i]));
    return result;
}

std::string AbsolutePath(const std::string& path) {
    const std::wstring wide = ToWide(path);
    // Without a buffer the call returns the size including the NUL, while the filling call returns
    // the length without it: 5 and then 4 for a path of four characters.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // A length of size or more means the full path grew between the two calls, as when the current
    // folder changes; the input is then returned as it came.
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return FromWide(full);
}

} // namespace win
