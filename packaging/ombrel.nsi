# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer: Ombrel-<version>-windows-x64-setup.exe, made by tools/package.sh,
# which runs makensis from the staging folder that holds what it installs:
#   Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3   the bundle's DLL
#   presets/*.vstpreset and presets.nsh            the factory presets and their list
#   COPYING.txt, LICENSE.txt                       the GPL (shown first) and Ombrel's notice
# with -DVERSION=<x.y.z> -DOUTFILE=<path>.
#
# A per-machine install, 64-bit only:
#   C:\Program Files\Common Files\VST3\Ombrel.vst3       where every VST 3 host looks
#   C:\ProgramData\VST3 Presets\Harvoy\Ombrel\          the shared factory presets
#   C:\Program Files\Harvoy\Ombrel\                     uninstall.exe, COPYING.txt, LICENSE.txt
# and the uninstall entry HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel
# (64-bit view). The uninstaller lives in a folder of our own rather than in the bundle
# (hosts scan the bundle, and its layout is the VST 3 standard's) or beside the presets
# (an optional part, in a folder that hosts list): the folder is ours alone, and goes away
# with it.

!ifndef VERSION
  !error "makensis -DVERSION=<x.y.z> -DOUTFILE=<path>"
!endif
!ifndef OUTFILE
  !error "makensis -DVERSION=<x.y.z> -DOUTFILE=<path>"
!endif

Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
# The same bytes from the same inputs: no file times in the data (installed files get the
# time of installation), and nothing else of the build machine's (tools/package.sh fixes
# the inputs' times as well).
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "Ombrel"
!define PUBLISHER "Harvoy"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel"
!define BUNDLE "$COMMONFILES64\VST3\Ombrel.vst3"
# $APPDATA is ProgramData once SetShellVarContext all has run (REQUIRE_ADMIN below).
!define PRESETS_ROOT "$APPDATA\VST3 Presets"
!define PRESETS "${PRESETS_ROOT}\Harvoy\Ombrel"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
# Our own folder: the uninstaller and the licence texts. The bundle's place is fixed (no
# directory page, and .onInit sets this again over a /D= on the command line).
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${PUBLISHER}. GPL-3.0-or-later."

!define MUI_ABORTWARNING
# The GPL is not an agreement to accept: it grants rights to copy and change the program.
!define MUI_LICENSEPAGE_TEXT_TOP "Ombrel is free software, under the GNU General Public License."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use Ombrel. It gives you the right to copy, change and share it, on the terms above."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "COPYING.txt"
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!include "presets.nsh"

# Only an administrator may write to Program Files, ProgramData and HKLM. A silent run
# ends with ERROR_ELEVATION_REQUIRED (740) for deployment tools to see.
!macro REQUIRE_ADMIN
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Ombrel needs a 64-bit Windows." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_OK|MB_ICONSTOP "Ombrel is installed for every user of this computer, which needs administrator rights.$\r$\n$\r$\nRun this program again as an administrator (right-click it, then 'Run as administrator')." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
!macroend

Function .onInit
  !insertmacro REQUIRE_ADMIN
  StrCpy $INSTDIR "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
FunctionEnd

Function un.onInit
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Section "VST 3 plug-in" SecPlugin
  SectionIn RO
  # A bundle left by an earlier version goes whole, so that no stale file stays in it.
  RMDir /r "${BUNDLE}"
  SetOutPath "${BUNDLE}\Contents\x86_64-win"
  File "Ombrel.vst3\Contents\x86_64-win\Ombrel.vst3"
SectionEnd

Section "Factory presets" SecPresets
  SetOutPath "${PRESETS}"
  !insertmacro OMBREL_INSTALL_PRESETS
SectionEnd

# Last: the uninstaller and its entry, sized by what was chosen. Writing the same key
# again over an earlier install keeps one entry.
Section "-Uninstaller" SecUninstaller
  SetOutPath "$INSTDIR"
  File "COPYING.txt"
  File "LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SectionGetSize ${SecPlugin} $0
  SectionGetSize ${SecUninstaller} $1
  IntOp $0 $0 + $1
  ${If} ${SectionIsSelected} ${SecPresets}
    SectionGetSize ${SecPresets} $1
    IntOp $0 $0 + $1
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.harvoy.com"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPlugin} "The effect, in C:\Program Files\Common Files\VST3, where every VST 3 host looks."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPresets} "The factory presets, for every user, in C:\ProgramData\VST3 Presets\Harvoy\Ombrel."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

# Exactly what the installer wrote: the bundle, the factory presets by name (a preset a
# user saved beside them stays, and so do the folders then), our folder and the entry.
# Presets in the user's Documents are never touched.
Section "Uninstall"
  RMDir /r "${BUNDLE}"
  !insertmacro OMBREL_UNINSTALL_PRESETS
  RMDir "${PRESETS}"
  RMDir "${PRESETS_ROOT}\Harvoy"
  RMDir "${PRESETS_ROOT}"
  Delete "$INSTDIR\COPYING.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${PUBLISHER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
