; The setup program of Varlock Tessel for Windows, built with makensis in the Windows build:
;
;   makensis -DVERSION=2.1.0 -DOUTFILE=varlock-tessel-setup-2.1.0.exe -DGUI_EXE=... -DCLI_EXE=...
;            -DICON=... -DSOURCE_DIR=... setup.nsi
;
; It installs the GUI and the command line into Program Files (for every user, with
; administrator rights) or into the user's own programs folder (without them, or with
; /CurrentUser), with a Start menu entry, the .vlm file type opening in the GUI and an entry in
; Apps and Features. Its uninstaller removes all of that again, and nothing else: the game
; folders and the mods installed there stay. /S runs either silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Varlock Tessel"
!define PUBLISHER "The Varlock Tessel developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VarlockTessel"
!define FILE_CLASS "VarlockTessel.ModPackage"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

; For every user when the user may, else for the user alone; the uninstaller finds the mode the
; install was made in under the uninstall entry.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "(C) ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\varlock-tessel.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Varlock Tessel"
    SetOutPath "$INSTDIR"
    File "/oname=varlock-tessel.exe" "${GUI_EXE}"
    File "/oname=varlock-tessel-cli.exe" "${CLI_EXE}"
    File "/oname=README.md" "${SOURCE_DIR}\README.md"
    File "/oname=mod-packages.md" "${SOURCE_DIR}\docs\mod-packages.md"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\varlock-tessel.exe" "" "$INSTDIR\varlock-tessel.exe" 0

    ; A mod package opens in the GUI, which offers to install it.
    WriteRegStr SHCTX "Software\Classes\.vlm" "" "${FILE_CLASS}"
    WriteRegStr SHCTX "Software\Classes\${FILE_CLASS}" "" "Varlock Mod File"
    WriteRegStr SHCTX "Software\Classes\${FILE_CLASS}\DefaultIcon" "" "$INSTDIR\varlock-tessel.exe,0"
    WriteRegStr SHCTX "Software\Classes\${FILE_CLASS}\shell\open\command" "" '"$INSTDIR\varlock-tessel.exe" "%1"'

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varlock-tessel.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

    ; SHCNE_ASSOCCHANGED: the shell shows the new file type at once.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\varlock-tessel.exe"
    Delete "$INSTDIR\varlock-tessel-cli.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\mod-packages.md"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: what else the user put there stays.
    RMDir "$INSTDIR"
    Delete "${SHORTCUT}"

    ; The .vlm extension only while it still opens in this program.
    ReadRegStr $0 SHCTX "Software\Classes\.vlm" ""
    StrCmp $0 "${FILE_CLASS}" 0 +2
        DeleteRegKey SHCTX "Software\Classes\.vlm"
    DeleteRegKey SHCTX "Software\Classes\${FILE_CLASS}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
