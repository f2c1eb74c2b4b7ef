@echo off
rem Runs eigspan on the example of this folder (demo.zlk and demo.svd),
rem shows the report and the exit status, and waits for a key.
setlocal
rem The report's lines are 100 characters wide: a window of 110 columns
rem shows them unbroken.
mode con: cols=110 lines=50 >nul 2>&1
cd /d "%~dp0"
eigspan.exe demo demo-report.txt
set status=%ERRORLEVEL%
echo.
if %status% equ 0 (
  echo The report, demo-report.txt:
  type demo-report.txt
  echo.
  echo eigspan ended with exit status 0: the report is written.
) else (
  echo eigspan ended with exit status %status%: no report was written.
)
echo.
pause
exit /b %status%
