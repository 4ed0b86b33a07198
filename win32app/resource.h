// Resource and control ids of the Windows program: the dialog templates, menu, pictures and the
// controls in them.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_MAIN 102
#define IDD_CONFIRM 103
#define IDD_PROGRESS 136
#define IDD_REPORT 140

// Menu, pictures.
#define IDR_MAINMENU 129
#define IDB_BANNER 149
#define IDB_SPLASH 155
#define IDI_PROGRAM 156

// Menu commands.
#define ID_FILE_INSTALL 32771
#define ID_FILE_UNINSTALL 32772
#define ID_FILE_EXIT 32773
#define ID_HELP_ABOUT 32774
#define ID_VIEW_DETAILS 32775
#define ID_VIEW_CONFLICTS 32776
#define ID_VIEW_VERIFY 32777
#define ID_VIEW_VERIFYALL 32778
#define ID_FILE_GAMEFOLDER 32779

// Main window.
#define IDC_INSTALLED 1000
#define IDC_DESCRIPTION 1001
#define IDC_BANNER 1005
#define IDC_GAMEFOLDER 1006

// Confirmation.
#define IDC_CONFIRM_DESCRIPTION 1002
#define IDC_CONFIRM_NAME 1003
#define IDC_CONFIRM_FOLDER 1004
#define IDC_CONFIRM_SUMMARY 1007
#define IDC_CONFIRM_PLAN 1008
#define IDC_CONFIRM_REFUSAL 1009
#define IDC_CONFIRM_QUESTION 1010
#define IDC_CONFIRM_CLOSE 1011

// Progress window.
#define IDC_PROGRESS_BAR 104
#define IDC_PROGRESS_TEXT 1020
#define IDC_PROGRESS_ITEM 1021
#define IDC_PROGRESS_COUNT 1022

// Report dialog: a summary, notes and up to two tables.
#define IDC_REPORT_SUMMARY 1030
#define IDC_REPORT_LABEL1 1031
#define IDC_REPORT_TABLE1 1032
#define IDC_REPORT_LABEL2 1033
#define IDC_REPORT_TABLE2 1034

// Messages the main window posts to itself.
#define WM_APP_INSTALLPENDING (0x8000 + 1) // WM_APP + 1: install the packages waiting
#define WM_APP_SHOWSPLASH (0x8000 + 2)     // the window is on screen: the splash goes over it
