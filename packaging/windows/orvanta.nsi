; SPDX-License-Identifier: MIT
; Orvanta's setup program (64-bit, Unicode, French or English by the system's language).
; Built by packaging/windows/CMakeLists.txt, which passes every !define below with -D.
;
; Per user by default, without administrator rights, into %LOCALAPPDATA%\Programs\Orvanta;
; /ALLUSERS installs for every user into Program Files (elevated); /D=<folder> picks the folder;
; /DESKTOPSHORTCUT adds a desktop shortcut in silent mode (/S). The uninstaller keeps the user's
; settings and web view data unless asked (its checkbox, /PURGE in silent mode).
;
; Exit statuses (docs/windows.md):
;   0  installed (removed), the WebView2 runtime present
;   1  cancelled by the user
;   2  failed (a file could not be written, ...)
;   3  installed, but the WebView2 runtime could not be had (offline, refused, failed)
;   4  Orvanta kept running: the user gave up, or in silent mode it still ran after INSTANCE_WAIT s
;   5  /ALLUSERS without administrator rights and the elevation was refused

!ifndef VERSION | APP_ID | OUTPUT | PROGRAM | HELPER | ICON | SERVER_NAME | RUNTIME_URL | INSTANCE_WAIT
  !error "build this script through packaging/windows/CMakeLists.txt"
!endif

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Orvanta"
!define PUBLISHER "Orvanta"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvanta"
; The single-instance rule's mutex (src/platform/windows/instance_lock.cpp).
!define INSTANCE_MUTEX "Local\${APP_ID}"
; The WebView2 runtime's client key, where its version (pv) is recorded, as Microsoft documents the
; check: machine-wide under the 32-bit view of HKLM, per user under HKCU.
!define RUNTIME_KEY "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define EXIT_NO_RUNTIME 3
!define EXIT_STILL_RUNNING 4
!define EXIT_NOT_ELEVATED 5

Name "${PRODUCT}"
OutFile "${OUTPUT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvanta.exe"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_UNCOMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback for systems in neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString SectionProgram ${LANG_ENGLISH} "Orvanta"
LangString SectionProgram ${LANG_FRENCH} "Orvanta"
LangString SectionDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString SectionDesktop ${LANG_FRENCH} "Raccourci sur le bureau"
LangString SectionPurge ${LANG_ENGLISH} "Also remove my settings and data"
LangString SectionPurge ${LANG_FRENCH} "Supprimer aussi mes réglages et mes données"
LangString StillRunning ${LANG_ENGLISH} "Orvanta is running. Close it, then choose Retry."
LangString StillRunning ${LANG_FRENCH} "Orvanta est en cours d'exécution. Fermez-le, puis choisissez Réessayer."
LangString NeedsAdmin ${LANG_ENGLISH} "Installing for every user needs administrator rights."
LangString NeedsAdmin ${LANG_FRENCH} "L'installation pour tous les utilisateurs demande les droits d'administrateur."
LangString RuntimePresent ${LANG_ENGLISH} "Microsoft Edge WebView2 runtime found:"
LangString RuntimePresent ${LANG_FRENCH} "Runtime Microsoft Edge WebView2 trouvé :"
LangString RuntimeFetching ${LANG_ENGLISH} "Downloading the Microsoft Edge WebView2 runtime..."
LangString RuntimeFetching ${LANG_FRENCH} "Téléchargement du runtime Microsoft Edge WebView2..."
LangString RuntimeDownloadFailed ${LANG_ENGLISH} "The WebView2 runtime could not be downloaded."
LangString RuntimeDownloadFailed ${LANG_FRENCH} "Le runtime WebView2 n'a pas pu être téléchargé."
LangString RuntimeRefused ${LANG_ENGLISH} "The downloaded WebView2 installer is not signed by Microsoft: it was deleted without being run."
LangString RuntimeRefused ${LANG_FRENCH} "Le programme d'installation de WebView2 téléchargé n'est pas signé par Microsoft : il a été supprimé sans être exécuté."
LangString RuntimeStartFailed ${LANG_ENGLISH} "The WebView2 installer could not be started."
LangString RuntimeStartFailed ${LANG_FRENCH} "Le programme d'installation de WebView2 n'a pas pu être lancé."
LangString RuntimeMissing ${LANG_ENGLISH} "Orvanta needs the Microsoft Edge WebView2 runtime to show its interface, and it could not be installed. Orvanta itself is installed. Get the runtime from https://developer.microsoft.com/microsoft-edge/webview2/ (Evergreen Bootstrapper), then start Orvanta."
LangString RuntimeMissing ${LANG_FRENCH} "Orvanta a besoin du runtime Microsoft Edge WebView2 pour afficher son interface, et il n'a pas pu être installé. Orvanta lui-même est installé. Téléchargez le runtime sur https://developer.microsoft.com/microsoft-edge/webview2/ (Evergreen Bootstrapper), puis lancez Orvanta."
LangString ShortcutFailed ${LANG_ENGLISH} "The shortcut could not be given the application's identity:"
LangString ShortcutFailed ${LANG_FRENCH} "Le raccourci n'a pas pu recevoir l'identité de l'application :"

Var AllUsers

; ---------------------------------------------------------------------------------------------
; Shared by the installer and the uninstaller (the macro is expanded once for each, the
; uninstaller's functions carry the "un." prefix).

; Waits for a running Orvanta of this session to end: in silent mode for INSTANCE_WAIT seconds,
; otherwise by asking the user. Quits with EXIT_STILL_RUNNING when it does not end.
!macro WAIT_FOR_ORVANTA prefix
Function ${prefix}WaitForOrvanta
  ${If} ${Silent}
    ExecWait '"$PLUGINSDIR\orvanta-setup-helper.exe" wait-instance "${INSTANCE_MUTEX}" ${INSTANCE_WAIT}' $0
  ${Else}
    ${Do}
      ExecWait '"$PLUGINSDIR\orvanta-setup-helper.exe" wait-instance "${INSTANCE_MUTEX}" 0' $0
      ${If} $0 == 0
        ${Break}
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY`
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  ${If} $0 != 0
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_ORVANTA ""
!insertmacro WAIT_FOR_ORVANTA "un."

; Without administrator rights, runs this same program again elevated ("runas") with the same
; arguments, waits for it and quits with its exit status (EXIT_NOT_ELEVATED when refused).
!macro ELEVATE_OR_QUIT prefix
Function ${prefix}ElevateOrQuit
  System::Call 'shell32::IsUserAnAdmin() i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  ${GetParameters} $1
  ; SHELLEXECUTEINFOW (112 bytes on x64, padding spelt out), SEE_MASK_NOCLOSEPROCESS.
  System::Call '*(i 112, i 0x40, p $HWNDPARENT, w "runas", w "$EXEPATH", w "$1", p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r2'
  System::Call 'shell32::ShellExecuteExW(p r2) i .r3'
  System::Call '*$2(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r4)'
  System::Free $2
  ${If} $3 = 0
  ${OrIf} $4 = 0
    MessageBox MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel ${EXIT_NOT_ELEVATED}
    Quit
  ${EndIf}
  System::Call 'kernel32::WaitForSingleObject(p r4, i -1)'
  System::Call 'kernel32::GetExitCodeProcess(p r4, *i .r5)'
  System::Call 'kernel32::CloseHandle(p r4)'
  SetErrorLevel $5
  Quit
FunctionEnd
!macroend
!insertmacro ELEVATE_OR_QUIT ""
!insertmacro ELEVATE_OR_QUIT "un."

!macro EXTRACT_HELPER
  InitPluginsDir
  File "/oname=$PLUGINSDIR\orvanta-setup-helper.exe" "${HELPER}"
!macroend

; ---------------------------------------------------------------------------------------------
; The installer

Section "$(SectionProgram)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=orvanta.exe" "${PROGRAM}"
  File "/oname=orvanta.ico" "${ICON}"
  ; The WebView2 runtime's loader, which the program loads from its own folder only.
  !ifdef WEBVIEW2_LOADER
    File "/oname=WebView2Loader.dll" "${WEBVIEW2_LOADER}"
  !endif
  !ifdef SERVER
    SetOutPath "$INSTDIR\binaries\backend"
    File "/oname=${SERVER_NAME}" "${SERVER}"
    SetOutPath "$INSTDIR"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Call CreateShortcut

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvanta.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "$(SectionDesktop)" SecDesktop
  Push "$DESKTOP\${PRODUCT}.lnk"
  Call CreateShortcut
SectionEnd

; Last, so the size counts everything installed.
Section "-Runtime and size"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  Call EnsureRuntime
SectionEnd

; The shortcut on the stack: to the program, with the application's identifier as its
; AppUserModelID (the helper; NSIS's CreateShortcut cannot set it). Should that fail, a plain
; shortcut still lets the user start the program, and the details say why it is plain.
Function CreateShortcut
  Exch $0
  ExecWait '"$PLUGINSDIR\orvanta-setup-helper.exe" shortcut "$0" "$INSTDIR\orvanta.exe" "${APP_ID}"' $1
  ${If} $1 != 0
    DetailPrint "$(ShortcutFailed) $0"
    CreateShortcut "$0" "$INSTDIR\orvanta.exe"
  ${EndIf}
  Pop $0
FunctionEnd

; $0: the runtime's recorded version, empty when it is not installed ("0.0.0.0" counts as not).
Function RuntimeVersion
  SetRegView 32
  ReadRegStr $0 HKLM "${RUNTIME_KEY}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${RUNTIME_KEY}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; When the runtime is missing: Microsoft's bootstrapper, fetched from RUNTIME_URL, checked,
; run silently (the helper), then the check again. Still missing: the message, and the exit
; status EXIT_NO_RUNTIME; the installation itself stays.
Function EnsureRuntime
  Call RuntimeVersion
  ${If} $0 != ""
    DetailPrint "$(RuntimePresent) $0"
    Return
  ${EndIf}
  DetailPrint "$(RuntimeFetching)"
  ExecWait '"$PLUGINSDIR\orvanta-setup-helper.exe" install-runtime "${RUNTIME_URL}" "$PLUGINSDIR"' $1
  ${Switch} $1
    ${Case} 2
      DetailPrint "$(RuntimeDownloadFailed)"
      ${Break}
    ${Case} 3
      DetailPrint "$(RuntimeRefused)"
      ${Break}
    ${Case} 4
      DetailPrint "$(RuntimeStartFailed)"
      ${Break}
  ${EndSwitch}
  Call RuntimeVersion
  ${If} $0 != ""
    DetailPrint "$(RuntimePresent) $0"
    Return
  ${EndIf}
  DetailPrint "$(RuntimeMissing)"
  MessageBox MB_ICONEXCLAMATION "$(RuntimeMissing)" /SD IDOK
  SetErrorLevel ${EXIT_NO_RUNTIME}
FunctionEnd

Function .onInit
  SetRegView 64
  !insertmacro EXTRACT_HELPER
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${If} ${Errors}
    StrCpy $AllUsers 0
  ${Else}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DESKTOPSHORTCUT" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ${If} $AllUsers = 1
    Call ElevateOrQuit
    SetShellVarContext all
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
  Call WaitForOrvanta
FunctionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller: only what the installer put there; a folder is removed only once empty.

Section "un.$(SectionProgram)" SecUnProgram
  SectionIn RO
  Delete "$INSTDIR\orvanta.exe"
  Delete "$INSTDIR\orvanta.ico"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\binaries\backend\${SERVER_NAME}"
  RMDir "$INSTDIR\binaries\backend"
  RMDir "$INSTDIR\binaries"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; The settings (config.json) and the web view's data of the user who uninstalls.
Section /o "un.$(SectionPurge)" SecUnPurge
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${PRODUCT}"
SectionEnd

Function un.onInit
  SetRegView 64
  !insertmacro EXTRACT_HELPER
  ; Installed for every user when the machine's entry names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Call un.ElevateOrQuit
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnPurge}
  ${EndIf}
  Call un.WaitForOrvanta
FunctionEnd
