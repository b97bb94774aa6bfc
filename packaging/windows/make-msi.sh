#!/usr/bin/env bash
# Builds the MSI from an installed tree (cmake --install build-windows
# --prefix STAGE) with wixl:
#
#   packaging/windows/make-msi.sh STAGE VERSION OUTPUT.msi
#
# The file list is made from STAGE, so the MSI holds exactly what the NSIS
# installer holds. VERSION is MAJOR.MINOR.PATCH: Windows Installer compares
# the first three parts when it decides that a package is newer.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stage="$(cd "$1" && pwd)"
version="$2"
output="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One component per file, its GUID derived from the file's path, so that every
# version of the package gives a file the same component.
find "$stage" -type f | LC_ALL=C sort |
  wixl-heat -p "$stage/" --var var.SourceDir --directory-ref INSTALLDIR --component-group ProgramFiles --win64 \
    >"$work/files.wxs"

# wixl finds sources by paths relative to the folder it runs in.
ln -s "$stage" "$work/files"
cp "$here/halvik-tray.ico" "$here/halvik.wxs" "$work/"
(cd "$work" && wixl --arch x64 -D SourceDir=files -D Version="$version" -D Win64=yes -D Icon=halvik-tray.ico \
  -o halvik.msi halvik.wxs files.wxs)

# What wixl cannot say in halvik.wxs, set in the tables themselves:
# - the registry values' root: -1 is HKEY_LOCAL_MACHINE for a per-machine
#   install, HKEY_CURRENT_USER for a per-user one (wixl writes another number
#   for Root="HKMU");
# - each policy value is written only when its property is given (and its
#   component is enabled on removal, which otherwise would leave it behind);
# - the program's folder is removed with the program (wixl's RemoveFolder has
#   no Directory);
# - the properties reach the elevated part of a per-machine install;
# - a running tray of the installing user is asked to quit before files are
#   replaced or removed ("halvik-tray.exe --quit": type 34, a program run in
#   a folder, + 64, its exit code ignored), before the files in use are
#   looked for; and the start-at-logon value the tray wrote for that user goes
#   when the program goes (not when an upgrade removes the older version).
quit_command='"[INSTALLDIR]halvik-tray.exe" --quit'
run_value_command='"[System64Folder]reg.exe" delete HKCU\Software\Microsoft\Windows\CurrentVersion\Run /v halvik-tray /f'
msibuild "$work/halvik.msi" -q "UPDATE \`Registry\` SET \`Root\` = -1" \
  -q "UPDATE \`RemoveFile\` SET \`DirProperty\` = 'INSTALLDIR' WHERE \`FileKey\` = 'RemoveInstallDir'" \
  -q "UPDATE \`Component\` SET \`Condition\` = 'SERVICEDOMAIN OR REMOVE=\"ALL\"' WHERE \`Component\` = 'PolicyServiceDomain'" \
  -q "UPDATE \`Component\` SET \`Condition\` = 'AUTOSTART=\"1\" OR AUTOSTART=\"0\" OR REMOVE=\"ALL\"' WHERE \`Component\` = 'PolicyAutoStart'" \
  -q "UPDATE \`Property\` SET \`Value\` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;SERVICEDOMAIN;AUTOSTART' WHERE \`Property\` = 'SecureCustomProperties'" \
  -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('QuitTray', 98, 'INSTALLDIR', '$quit_command')" \
  -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('RemoveRunValue', 98, 'INSTALLDIR', '$run_value_command')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('QuitTray', 'Installed OR WIX_UPGRADE_DETECTED', 1390)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('RemoveRunValue', 'REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 1395)"

mv "$work/halvik.msi" "$output"
