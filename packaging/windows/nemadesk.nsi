; The Windows setup program of nemadesk, made by scripts/package windows:
;   makensis -DVERSION=3.1 -DSTAGE=<installation folder as laid out> -DFILES=<lists> -DOUTFILE=<exe>
; STAGE holds exactly what is installed; FILES is the folder of the lists made from it:
; check-links.nsh (each installed file and folder, whose place must not hold a link),
; install-files.nsh (the File lines), protect-files.nsh (the permissions of each) and
; uninstall-files.nsh (the Delete lines), so the uninstaller removes what it installed and
; nothing else: the settings files (config.dat, ipdata.dat, ...) and the projects the
; program writes beside itself stay, on upgrade and on removal.
;
; Permissions, for a PC that several users share. The program keeps its settings and
; projects beside itself, so every user may create files and folders in the installation
; folder and change what anyone created there. What the setup program installed (the
; programs, DLLs, Qt's plugin folders, the licences, the uninstaller, which an
; administrator runs) is read-only for them: nobody but an administrator can replace,
; rename or delete it, nor move the folder aside and put another one in its place. The
; permissions are set with Windows' own icacls, by well-known SIDs (group names are
; spelled in each system's language), and the folder and all installed are given to
; Administrators as their owner, so that a user who made the folder or a file before the
; installation cannot give themselves the rights back.
;
; Silent use for lab administrators: setup.exe /S /D=C:\nemadesk (the folder last, as it
; stands, without quotes); uninstall.exe /S.
; A 64-bit setup program for 64-bit programs; it also runs where no 32-bit layer is
; installed (wine64 alone).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"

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

; Administrators, SYSTEM and Users, as icacls takes them whatever the system's language.
!define ADMINS "*S-1-5-32-544"
!define SYSTEM "*S-1-5-18"
!define USERS "*S-1-5-32-545"
; What Users may do in the installation folder itself: list and read it, create files and
; folders in it. Neither DELETE nor delete-child: the folder cannot be renamed or removed,
; and what others may not delete cannot be moved aside either.
!define USERS_IN_FOLDER "(RD,REA,X,RA,RC,S,WD,AD)"

; icacls ARGUMENTS, Windows' own from the system folder, without a console window; a
; failure ends the installation with a message naming the command and its exit status,
; and icacls's own words in the details (the command is run once more to show them: it
; changes nothing the first run did not). Started and waited for directly: nsExec looks
; at a program that runs only a tenth of a second every tenth of a second, which made
; the installation several seconds longer.
!macro Icacls ARGUMENTS
  Push `${ARGUMENTS}`
  Call Icacls
!macroend
!define CREATE_NO_WINDOW 0x08000000
Function Icacls
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R1 `"$SYSDIR\icacls.exe" $R0`
  ; STARTUPINFOW (104 bytes on 64-bit Windows, only its size set), PROCESS_INFORMATION.
  System::Alloc 104
  Pop $R2
  System::Call '*$R2(i 104)'
  System::Alloc 24
  Pop $R3
  System::Call 'kernel32::CreateProcessW(p 0, w R1, p 0, p 0, i 0, i ${CREATE_NO_WINDOW}, p 0, p 0, p R2, p R3) i .R4 ?e'
  Pop $R1 ; the error, if any
  ${If} $R4 <> 0
    System::Call '*$R3(p .R1, p .R4)'
    System::Call 'kernel32::CloseHandle(p R4)'
    System::Call 'kernel32::WaitForSingleObject(p R1, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p R1, *i .R4)'
    System::Call 'kernel32::CloseHandle(p R1)'
  ${Else}
    StrCpy $R4 "no start (error $R1)"
  ${EndIf}
  System::Free $R2
  System::Free $R3
  ${If} $R4 != 0
    DetailPrint "icacls $R0: failed ($R4)"
    nsExec::ExecToLog `"$SYSDIR\icacls.exe" $R0`
    Pop $R1
    MessageBox MB_OK|MB_ICONSTOP "The permissions of $INSTDIR could not be set: $\"$SYSDIR\icacls.exe$\" $R0 ended with $R4.$\r$\n$\r$\nThe installation is not finished: run the setup program again as an administrator." /SD IDOK
    Abort "Permissions not set: icacls $R0 ended with $R4."
  ${EndIf}
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; The installed items, each owned by Administrators. A folder and its own files: read and
; run for Users, nothing else; what lies in an installed folder takes that folder's
; permissions. Whatever rights were added to one before (by whoever owned it) are dropped
; first: /grant:r replaces only the rights of the groups it names.
!macro ProtectFolder PATH
  !insertmacro Icacls `"${PATH}" /setowner ${ADMINS} /Q`
  !insertmacro Icacls `"${PATH}" /reset /Q`
  !insertmacro Icacls `"${PATH}" /inheritance:r /grant:r ${ADMINS}:(OI)(CI)F ${SYSTEM}:(OI)(CI)F ${USERS}:(OI)(CI)RX /Q`
!macroend
!macro ProtectFile PATH
  !insertmacro Icacls `"${PATH}" /setowner ${ADMINS} /Q`
  !insertmacro Icacls `"${PATH}" /reset /Q`
  !insertmacro Icacls `"${PATH}" /inheritance:r /grant:r ${ADMINS}:F ${SYSTEM}:F ${USERS}:RX /Q`
!macroend
!macro ProtectInner PATH
  !insertmacro Icacls `"${PATH}" /setowner ${ADMINS} /Q`
  !insertmacro Icacls `"${PATH}" /reset /Q`
!macroend

; Attributes PATH: GetFileAttributesW's answer in $0 (-1 when there is nothing there).
!macro Attributes PATH
  System::Call 'kernel32::GetFileAttributesW(w "${PATH}") i .r0'
!macroend
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

; The folder the permissions will be set on: never a drive's root, a link to another
; place, or a folder of something else's (its own permissions would be replaced, and the
; right to change its contents given to every user); an empty one, an earlier
; installation's or one with nemadesk's settings (kept by an uninstaller) is taken.
Function CheckFolder
  StrLen $1 $INSTDIR
  ${If} $1 < 4
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR is the root of a drive: choose a folder of its own, such as C:\${APP}." /SD IDOK
    Abort "$INSTDIR is the root of a drive."
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  !insertmacro Attributes "$INSTDIR"
  ${If} $0 != -1
    IntOp $0 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
    ${If} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "$INSTDIR is a link to another place: choose a plain folder." /SD IDOK
      Abort "$INSTDIR is a link to another place."
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\nemadesk.exe"
  ${OrIf} ${FileExists} "$INSTDIR\config.dat"
    Return
  ${EndIf}
  FindFirst $0 $1 "$INSTDIR\*.*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      FindClose $0
      MessageBox MB_OK|MB_ICONSTOP "$INSTDIR holds other files ($1) and no earlier installation of ${APP}: choose an empty or new folder." /SD IDOK
      Abort "$INSTDIR holds other files and no earlier installation of ${APP}."
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

; RefuseLink PATH: ends the installation when an installed file's or folder's place holds a
; link to another place (an earlier installation's folder was writable by every user):
; writing and setting permissions through it would change whatever it points to, with an
; administrator's rights.
!macro RefuseLink PATH
  !insertmacro Attributes "${PATH}"
  ${If} $0 != -1
    IntOp $0 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
    ${If} $0 <> 0
      MessageBox MB_OK|MB_ICONSTOP "${PATH} is a link to another place, which the setup program does not follow. Remove the link (not what it points to) and run the setup program again." /SD IDOK
      Abort "${PATH} is a link to another place."
    ${EndIf}
  ${EndIf}
!macroend

Section "nemadesk"
  Call CheckFolder
  !include "${FILES}/check-links.nsh"
  !insertmacro RefuseLink "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  ; The folder first, so that an earlier installation's files and whatever a user put
  ; there before take its permissions before anything new is written. Until what is
  ; installed has its own permissions, Users get no right in the folder's files at all:
  ; a file that a user could open for writing even for a moment could be written through
  ; that handle later, whatever its permissions by then. Modify on what users create
  ; comes last.
  !insertmacro Icacls `"$INSTDIR" /setowner ${ADMINS} /Q`
  !insertmacro Icacls `"$INSTDIR" /reset /Q`
  !insertmacro Icacls `"$INSTDIR" /inheritance:r /grant:r ${ADMINS}:(OI)(CI)F ${SYSTEM}:(OI)(CI)F ${USERS}:${USERS_IN_FOLDER} /Q`
  !include "${FILES}/install-files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !include "${FILES}/protect-files.nsh"
  !insertmacro ProtectFile "$INSTDIR\uninstall.exe"
  !insertmacro Icacls `"$INSTDIR" /grant ${USERS}:(OI)(CI)(IO)M /Q`

  ; Registered once the uninstaller cannot be replaced.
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

; The uninstaller runs as an administrator. A folder of the installation that has become
; a link (a junction, a symbolic link) to another place is left alone with what it holds,
; since deleting "its" files would delete files of that name wherever it points; the links
; found are named at the end, in $R9.
Function un.Linked
  Exch $1
  Push $0
  !insertmacro Attributes "$1"
  ${If} $0 != -1
    IntOp $0 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
  ${Else}
    StrCpy $0 0
  ${EndIf}
  ${If} $0 <> 0
    DetailPrint "$1 is a link to another place: left alone, with what it holds."
    StrCpy $R9 "$R9$\r$\n$1"
    StrCpy $0 1
  ${EndIf}
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macro UnlessLinked PATH
  Push "${PATH}"
  Call un.Linked
  Pop $0
  ${If} $0 == 0
!macroend
!macro EndUnlessLinked
  ${EndIf}
!macroend

Section "Uninstall"
  StrCpy $R9 ""
  !insertmacro UnlessLinked "$INSTDIR"
    !include "${FILES}/uninstall-files.nsh"
    Delete "$INSTDIR\uninstall.exe"
  !insertmacro EndUnlessLinked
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
  StrCpy $R8 ""
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "The settings files and projects in $INSTDIR were kept."
    StrCpy $R8 " The settings files and projects in $INSTDIR were kept."
  ${EndIf}
  ${If} $R9 != ""
    StrCpy $R8 "$R8$\r$\n$\r$\nThese folders had become links to other places and were left alone, with what they hold (remove the links yourself):$R9"
  ${EndIf}
  ${If} $R8 != ""
    MessageBox MB_OK|MB_ICONINFORMATION "${APP} was removed.$R8" /SD IDOK
  ${EndIf}
SectionEnd
