@echo off
rem Runs kvex-demo against the simulator (the stand-in OnvifSDK.dll beside
rem it). KvexOnvif.dll and its Qt DLL come from ..\bin of the same unpacked
rem archive; KvexOnvif.dll is loaded by its path, so that an OnvifSDK.dll put
rem beside it in ..\bin is the one it uses, not the stand-in.
rem   run-demo.cmd [--open] [kvex-demo options]
rem --open: the open OnvifSDK of ..\onvif-open (the onvif-open archive
rem unpacked into the same folder) instead of the stand-in. kvex-demo's
rem second line names the OnvifSDK it loaded. Other options go to kvex-demo.
setlocal
set "here=%~dp0"
set "PATH=%here%..\bin;%here%;%PATH%"
set "library=%here%..\bin\KvexOnvif.dll"
if /i not "%~1"=="--open" goto run
set "open=%here%..\onvif-open\OnvifSDK.dll"
if not exist "%open%" (
  echo run-demo.cmd: --open: no %open% ^(unpack the onvif-open archive into the same folder^) 1>&2
  exit /b 3
)
set "PATH=%here%..\onvif-open;%PATH%"
rem %* keeps the --open that shift drops: the other arguments one by one.
set "options="
:collect
shift
if "%~1"=="" goto open
set options=%options% %1
goto collect
:open
"%here%kvex-demo.exe" --library "%library%" --onvifsdk "%open%" %options%
exit /b %errorlevel%
:run
"%here%kvex-demo.exe" --library "%library%" %*
exit /b %errorlevel%
