/*
 * Runs a modal dialog that lays out a finished report as a summary and up to two list views.
 * ShowReport passes the report's address as the creation parameter, ReportProc hands it to Show on
 * WM_INITDIALOG, and Show calls FillTable for the tables present. The caller's report stays valid
 * throughout, because DialogBoxParamW returns after the dialog has closed.
 */
#include "win32app/ReportDlg.h"

#include "win32app/resource.h"

#include <commctrl.h>

namespace win {
namespace {

constexpr int kTableIds[] = {IDC_REPORT_TABLE1, IDC_REPORT_TABLE2};
constexpr int kLabelIds[] = {IDC_REPORT_LABEL1, IDC_REPORT_LABEL2};

void FillTable(HWND table, const CReportTable& content) {
    ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    RECT box{};
    ::GetClientRect(table, &box);
    const int columns = static_cast<int>(content.headers.size());
    // The width is split into columns + 1 shares, two of them for the first column. With four
    // columns in 500 pixels the first gets 200 and the others 96, which leaves 12 pixels free.
    for (int c = 0; c < columns; ++c) {
        std::wstring header = ToWide(content.headers[static_cast<std::size_t>(c)]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = header.data();
        // The first column, the file, takes the larger share.
        column.cx = c == 0 ? box.right * 2 / (columns + 1) : box.right / (columns + 1) - 4;
        ::SendMessageW(table, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                       reinterpret_cast<LPARAM>(&column));
    }
    int row = 0;
    for (const std::vector<std::string>& texts : content.rows) {
        // The first text inserts the item and the later ones fill its subitems, so column 0 must
        // come first and a row needs at least one text. Texts beyond the headers are dropped;
        // missing ones leave their cells empty.
        for (int c = 0; c < columns && c < static_cast<int>(texts.size()); ++c) {
            std::wstring text = Shown(texts[static_cast<std::size_t>(c)]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = c;
            item.pszText = text.data();
            ::SendMessageW(table, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0,
                           reinterpret_cast<LPARAM>(&item));
        }
        ++row;
    }
}

void Show(HWND dialog, const CReport& report) {
    SetText(dialog, report.title);
    SetItemText(dialog, IDC_REPORT_SUMMARY, report.summary, TextShape::Paragraph);
    for (std::size_t i = 0; i < 2; ++i) {
        HWND table = ::GetDlgItem(dialog, kTableIds[i]);
        HWND label = ::GetDlgItem(dialog, kLabelIds[i]);
        if (i < report.tables.size()) {
            SetText(label, report.tables[i].label);
            FillTable(table, report.tables[i]);
            continue;
        }
        ::ShowWindow(table, SW_HIDE);
        ::ShowWindow(label, SW_HIDE);
    }
    // One table takes the room of both.
    if (report.tables.size() == 1) {
        // Differences are all that is needed, so screen coordinates serve without mapping. The
        // hidden second table still has its rectangle: tables at 100 to 200 and 230 to 330 give a
        // height of 230.
        RECT first{};
        RECT second{};
        ::GetWindowRect(::GetDlgItem(dialog, kTableIds[0]), &first);
        ::GetWindowRect(::GetDlgItem(dialog, kTableIds[1]), &second);
        ::SetWindowPos(::GetDlgItem(dialog, kTableIds[0]), nullptr, 0, 0, first.right - first.left,
                       second.bottom - first.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    ::SetFocus(::GetDlgItem(dialog, kTableIds[0]));
}

INT_PTR CALLBACK ReportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Show(dialog, *reinterpret_cast<const CReport*>(lParam));
        return FALSE; // the focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void ShowReport(HWND owner, const CReport& report) {
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REPORT), owner, ReportProc,
                      reinterpret_cast<LPARAM>(&report));
}

} // namespace win
