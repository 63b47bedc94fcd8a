@echo off
rem Runs kvex-demo against the simulator (the stand-in OnvifSDK.dll beside
rem it); KvexOnvif.dll and its Qt DLL come from ..\bin of the same unpacked
rem archive. Options go to kvex-demo.
setlocal
set "PATH=%~dp0..\bin;%~dp0;%PATH%"
"%~dp0kvex-demo.exe" %*
