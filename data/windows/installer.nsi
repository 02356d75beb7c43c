; The Windows installer, made by scripts/package.sh windows with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DICON=<.ico> -DLICENSE=<file>
;            -DINSTALL_LIST=<nsh> -DUNINSTALL_LIST=<nsh> installer.nsi
; STAGE holds the program as the portable zip has it; the two lists, written from it,
; name every file and folder installed, so the uninstaller removes exactly those.
; /S installs and uninstalls silently. The user's settings (%APPDATA%\Duskvane) stay.
; /GAMMARANGE ticks "Allow deeper dimming and warmer colours" (for a silent install).
; A 64-bit installer for a 64-bit program: it runs only where the program does.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Duskvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Duskvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Windows refuses gamma ramps it judges too far from the identity (it says yes and keeps
; its own), which stops deep dimming and warm nights; this value at 256 lifts the limit
; for every program, from the next sign-in on.
!define ICM_KEY "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ICM"
!define GAMMA_RANGE "GdiIcmGammaRange"
!define GAMMA_RANGE_OPEN 256

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "Duskvane developers"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\duskvane.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running copy is asked to close as the close box would: it puts the screen's own
; ramp back and writes its settings before its files are replaced or removed.
!macro CloseRunningCopy
  nsExec::Exec '"$SYSDIR\taskkill.exe" /IM duskvane.exe'
  Pop $0
  Sleep 1500
!macroend

Section "${PRODUCT}" SecProgram
  SectionIn RO
  ; Installed for every user of the machine: the Start menu entry too.
  SetShellVarContext all
  !insertmacro CloseRunningCopy
  SetOutPath "$INSTDIR"
  !include "${INSTALL_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\duskvane.exe" "" "$INSTDIR\duskvane.exe" 0
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Duskvane developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\duskvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The same Run entry as "duskvane --autostart" writes, for the installing user.
Section "Start ${PRODUCT} at login" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\duskvane.exe"'
SectionEnd

; Off unless ticked. What the machine had before is kept in the uninstall key, so the
; uninstaller undoes only a change this installer made: the value removed again if it was
; not there, the old value put back if there was one; nothing when it was 256 already
; (another program, or the user, wants it) or when someone changed it since.
Section /o "Allow deeper dimming and warmer colours" SecGammaRange
  SetRegView 64
  ClearErrors
  ReadRegDWORD $0 HKLM "${ICM_KEY}" "${GAMMA_RANGE}"
  ${If} ${Errors}
    StrCpy $1 "absent"
  ${ElseIf} $0 = ${GAMMA_RANGE_OPEN}
    StrCpy $1 ""
  ${Else}
    StrCpy $1 "$0"
  ${EndIf}
  ${If} $1 != ""
    ClearErrors
    WriteRegDWORD HKLM "${ICM_KEY}" "${GAMMA_RANGE}" ${GAMMA_RANGE_OPEN}
    ${IfNot} ${Errors}
      WriteRegStr HKLM "${UNINSTALL_KEY}" "GammaRangeBefore" "$1"
    ${EndIf}
  ${EndIf}
  SetRegView default
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/GAMMARANGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecGammaRange}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The program, Qt and the compiler's runtime, a Start menu entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "Starts ${PRODUCT} when you log in, so the schedule keeps running."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecGammaRange} "Lets Windows take gamma ramps far from neutral (the registry value ${GAMMA_RANGE} = 256, for every program on this computer), so the screen can be dimmed deeper and made warmer than Windows otherwise allows. Takes effect at the next sign-in."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  SetShellVarContext all
  !insertmacro CloseRunningCopy
  ; Only a Run entry that starts this copy is ours to remove.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  StrCmp $0 '"$INSTDIR\duskvane.exe"' 0 +2
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The gamma range goes back only where this installer changed it and it still holds
  ; what the installer wrote.
  ClearErrors
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "GammaRangeBefore"
  ${IfNot} ${Errors}
  ${AndIf} $1 != ""
    SetRegView 64
    ClearErrors
    ReadRegDWORD $0 HKLM "${ICM_KEY}" "${GAMMA_RANGE}"
    ${IfNot} ${Errors}
    ${AndIf} $0 = ${GAMMA_RANGE_OPEN}
      ${If} $1 == "absent"
        DeleteRegValue HKLM "${ICM_KEY}" "${GAMMA_RANGE}"
      ${Else}
        WriteRegDWORD HKLM "${ICM_KEY}" "${GAMMA_RANGE}" $1
      ${EndIf}
    ${EndIf}
    SetRegView default
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
