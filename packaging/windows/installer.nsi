; The Windows installer (Debian's nsis, makensis). cmake/WindowsInstaller.cmake passes:
;   VERSION, OUTFILE, PROGRAM (the .exe, without debug information), RESOURCES (the Resources folder), NOTICES (the folder of
;   licence notices and SOURCES.txt), LICENSE (the program's licence, shown before installing),
;   SOURCE_ARCHIVE (the program's own source, a zip).
; Installs to "Program Files\Zorvane Viewer Lite": bin\ZorvaneViewerLite.exe, its click samples in
; Resources\audio beside bin\, the notices, the source archive in source\, a Start menu entry and
; an uninstaller. The uninstaller removes exactly these files; the user's settings, waveform cache
; and set lists (in the user's own folders) stay.
; A 64-bit installer for the 64-bit program: 32-bit Windows does not start it at all, and it needs
; no 32-bit layer (WoW64) where it runs, which a 64-bit-only Wine lacks.
Target amd64-unicode
!include "MUI2.nsh"

!define PRODUCT "Zorvane Viewer Lite"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZorvaneViewerLite"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Program"
  SetShellVarContext all
  SetOutPath "$INSTDIR\bin"
  File "${PROGRAM}"
  SetOutPath "$INSTDIR\Resources\audio"
  File "${RESOURCES}\audio\*.wav"
  SetOutPath "$INSTDIR\notices"
  File "${NOTICES}\*.txt"
  SetOutPath "$INSTDIR\source"
  File "${SOURCE_ARCHIVE}"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\bin\ZorvaneViewerLite.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Licence notices.lnk" "$INSTDIR\notices"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put in place; never the user's application-data or Documents folders.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Licence notices.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$INSTDIR\bin\ZorvaneViewerLite.exe"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\Resources\audio\*.wav"
  RMDir "$INSTDIR\Resources\audio"
  RMDir "$INSTDIR\Resources"
  Delete "$INSTDIR\notices\*.txt"
  RMDir "$INSTDIR\notices"
  Delete "$INSTDIR\source\ZorvaneViewerLite-${VERSION}-source.zip"
  RMDir "$INSTDIR\source"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
