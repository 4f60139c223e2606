; The Windows setup program of nemadesk, made by scripts/package windows:
;   makensis -DVERSION=3.1 -DSTAGE=<installation folder as laid out> -DFILES=<lists> -DOUTFILE=<exe>
; STAGE holds exactly what is installed; FILES is the folder of install-files.nsh and
; uninstall-files.nsh, the File and Delete lines of those files, so the uninstaller removes
; what it installed and nothing else: the settings files (config.dat, ipdata.dat, ...) and
; the projects the program writes beside itself stay, on upgrade and on removal.
;
; Silent use for lab administrators: setup.exe /S /D=C:\nemadesk (the folder last, as it
; stands, without quotes); uninstall.exe /S.
; A 64-bit setup program for 64-bit programs; it also runs where no 32-bit layer is
; installed (wine64 alone).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define APP "nemadesk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define SETTINGS_KEY "Software\${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
; A short plain folder, as the program's start-up check advises; an earlier installation's
; folder when there is one, so an upgrade lands on it.
InstallDir "C:\${APP}"
InstallDirRegKey HKLM "${SETTINGS_KEY}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "the nemadesk developers"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}/licences/nemadesk.txt"

Section "nemadesk"
  SetOutPath "$INSTDIR"
  !include "${FILES}/install-files.nsh"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the nemadesk developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\nemadesk.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The program and a console in the installation folder (for nemacli and the tools).
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${APP}"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\nemadesk.exe"
  CreateShortCut "$SMPROGRAMS\${APP}\${APP} console.lnk" "$SYSDIR\cmd.exe" '/k cd /d "$INSTDIR"'
  CreateShortCut "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk" "$INSTDIR\uninstall.exe"
  ; The user's guide (installed with the files, as is the example project nemadesk copies
  ; into this folder at its first start).
  CreateShortCut "$SMPROGRAMS\${APP}\${APP} user guide.lnk" "$INSTDIR\guide.files\index.html"
SectionEnd

Section "Uninstall"
  !include "${FILES}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP} console.lnk"
  Delete "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP} user guide.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  ; Removed only when empty: settings files and projects are the lab's.
  RMDir "$INSTDIR"
  IfFileExists "$INSTDIR\*.*" 0 +3
    DetailPrint "The settings files and projects in $INSTDIR were kept."
    MessageBox MB_OK|MB_ICONINFORMATION "${APP} was removed. The settings files and projects in $INSTDIR were kept." /SD IDOK
SectionEnd
