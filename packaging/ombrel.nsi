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
#
# A host may have the plug-in loaded while this runs. Windows then refuses to write or
# delete its DLL, but lets it be renamed: the installer moves it aside in its folder
# (Ombrel.vst3.old-<n>) and puts the new one in its place, the uninstaller moves it out of
# the bundle (VST3\Ombrel.vst3.old-<n>); the host runs on the old image until it loads the
# plug-in again. The moved file is deleted at the next restart (MoveFileEx's
# delay-until-reboot), or by the next run of either program once nothing holds it. When
# even the rename fails, nothing is replaced or removed, the entry keeps what it said, and
# a silent run exits with ERROR_SHARING_VIOLATION (32). Exit codes of a silent run:
#   0    done (also when a loaded plug-in was moved aside)
#   2    stopped because another file could not be written (NSIS's own code)
#   32   the plug-in is in use and could not be moved aside
#   740  no administrator rights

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
# A file that cannot be written stops the installation (Retry or Cancel, Cancel when
# silent); it is never skipped.
AllowSkipFiles off
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "Ombrel"
!define PUBLISHER "Harvoy"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel"
!define VST3_DIR "$COMMONFILES64\VST3"
!define BUNDLE "${VST3_DIR}\Ombrel.vst3"
!define DLL_DIR "${BUNDLE}\Contents\x86_64-win"
!define DLL "${DLL_DIR}\Ombrel.vst3"
!define EXIT_IN_USE 32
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

# Where the DLL went when it was moved aside, or "".
Var Aside

# The same helpers for the installer and the uninstaller (whose functions are "un.").
!macro ASIDE_FUNCTIONS UN
  # Push PATH, Call: pushes the first PATH.old-<n> (n = 1, 2, ...) that does not exist.
  Function ${UN}AsideName
    Exch $0
    Push $1
    StrCpy $1 1
    ${While} ${FileExists} "$0.old-$1"
      IntOp $1 $1 + 1
    ${EndWhile}
    StrCpy $0 "$0.old-$1"
    Pop $1
    Exch $0
  FunctionEnd

  # DLLs moved aside by an earlier run that no program holds any more (a held one stays,
  # already set to go at the next restart), and the new DLL of a run that stopped.
  Function ${UN}RemoveLeftovers
    Delete "${DLL_DIR}\Ombrel.vst3.old-*"
    Delete "${VST3_DIR}\Ombrel.vst3.old-*"
    Delete "${DLL_DIR}\Ombrel.vst3.new"
  FunctionEnd

  # Push DESTINATION, Call: deletes the DLL, or, when a program has it loaded, renames it
  # to DESTINATION.old-<n> ($Aside names it; ${UN}DeleteAsideAtRestart schedules it once
  # the caller is done with it). When neither works: Retry or Cancel, the DLL named;
  # Cancel (the choice of a silent run) stops with exit code 32, after ${UN}OnInUse.
  Function ${UN}RemoveOrMoveAside
    Exch $0
    StrCpy $Aside ""
    retry:
    ${IfNot} ${FileExists} "${DLL}"
      Goto done
    ${EndIf}
    ClearErrors
    Delete "${DLL}"
    ${IfNot} ${Errors}
      Goto done
    ${EndIf}
    Push $0
    Call ${UN}AsideName
    Pop $Aside
    ClearErrors
    Rename "${DLL}" "$Aside"
    ${IfNot} ${Errors}
      DetailPrint "In use, moved aside: $Aside"
      Goto done
    ${EndIf}
    StrCpy $Aside ""
    MessageBox MB_RETRYCANCEL|MB_ICONSTOP "A program is using ${DLL}, and it can be neither replaced nor moved aside.$\r$\n$\r$\nClose the programs that use Ombrel (your audio software, a plug-in scanner), then click Retry. Cancel stops here and leaves the installed Ombrel as it is." /SD IDCANCEL IDRETRY retry
    Call ${UN}OnInUse
    DetailPrint "In use, not changed: ${DLL}"
    SetErrorLevel ${EXIT_IN_USE}
    Abort "Ombrel is in use and was not changed."
    done:
    Pop $0
  FunctionEnd

  # The DLL moved aside goes at the next restart; it cannot be deleted while loaded.
  Function ${UN}DeleteAsideAtRestart
    ${If} $Aside != ""
      Delete /REBOOTOK "$Aside"
      # Nothing else needs the restart: the new version works at once, so no page asks for it.
      SetRebootFlag false
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro ASIDE_FUNCTIONS ""
!insertmacro ASIDE_FUNCTIONS "un."

Function OnInUse
  Delete "${DLL_DIR}\Ombrel.vst3.new"
FunctionEnd

Function un.OnInUse
FunctionEnd

# A run that stopped leaves no new DLL beside the old one.
Function .onInstFailed
  Delete "${DLL_DIR}\Ombrel.vst3.new"
FunctionEnd

# First, so that nothing else is written when the plug-in cannot be replaced. The new DLL
# is written beside the old one, then put in its place: whichever way this run ends, the
# DLL's name holds a whole version.
Section "VST 3 plug-in" SecPlugin
  SectionIn RO
  # The bundle has held this one file in every version so far; a version that adds or
  # drops files in it removes the stale ones here.
  Call RemoveLeftovers
  SetOutPath "${DLL_DIR}"
  File "/oname=Ombrel.vst3.new" "Ombrel.vst3\Contents\x86_64-win\Ombrel.vst3"
  Push "${DLL}"
  Call RemoveOrMoveAside
  ClearErrors
  Rename "${DLL_DIR}\Ombrel.vst3.new" "${DLL}"
  ${If} ${Errors}
    # Cannot happen once the name is free; the old DLL goes back rather than be lost.
    ${If} $Aside != ""
      Rename "$Aside" "${DLL}"
    ${EndIf}
    Delete "${DLL_DIR}\Ombrel.vst3.new"
    SetErrorLevel 2
    Abort "Could not write ${DLL}."
  ${EndIf}
  Call DeleteAsideAtRestart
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

  ${If} $Aside != ""
    DetailPrint "A program has Ombrel loaded; it will use the new version after it restarts."
    MessageBox MB_OK|MB_ICONINFORMATION "A program has Ombrel loaded; it will use the new version after it restarts." /SD IDOK
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPlugin} "The effect, in C:\Program Files\Common Files\VST3, where every VST 3 host looks."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPresets} "The factory presets, for every user, in C:\ProgramData\VST3 Presets\Harvoy\Ombrel."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

# Exactly what the installer wrote: the bundle, the factory presets by name (a preset a
# user saved beside them stays, and so do the folders then), our folder and the entry.
# Presets in the user's Documents are never touched. The plug-in first: when a program
# holds it so that it cannot even be moved, nothing is removed and the entry stays.
Section "Uninstall"
  Call un.RemoveLeftovers
  Push "${VST3_DIR}\Ombrel.vst3"
  Call un.RemoveOrMoveAside
  Call un.DeleteAsideAtRestart
  # Whatever else a program holds goes at the next restart too.
  RMDir /r /REBOOTOK "${BUNDLE}"
  !insertmacro OMBREL_UNINSTALL_PRESETS
  RMDir "${PRESETS}"
  RMDir "${PRESETS_ROOT}\Harvoy"
  RMDir "${PRESETS_ROOT}"
  Delete /REBOOTOK "$INSTDIR\COPYING.txt"
  Delete /REBOOTOK "$INSTDIR\LICENSE.txt"
  Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  RMDir "$PROGRAMFILES64\${PUBLISHER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} $Aside != ""
    DetailPrint "Ombrel is removed. A program still has it loaded: $Aside is removed after a restart."
    MessageBox MB_OK|MB_ICONINFORMATION "Ombrel is removed. A program still has it loaded; the file$\r$\n$Aside$\r$\nis removed after a restart." /SD IDOK
  ${ElseIf} ${RebootFlag}
    DetailPrint "Ombrel is removed. Files still in use are removed after a restart."
    MessageBox MB_OK|MB_ICONINFORMATION "Ombrel is removed. Files still in use are removed after a restart." /SD IDOK
  ${EndIf}
  SetRebootFlag false
SectionEnd
