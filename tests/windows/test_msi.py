"""The MSI as an administrator deploys it, under Wine on a private X desktop.

Installed silently per machine into a fresh Wine prefix with the policy
properties SERVICEDOMAIN and AUTOSTART; the installed tray completes a bare
workspace name with the preset domain and registers itself to start at
logon; a newer package (the same files, a higher version) replaces it while
the tray runs, ending the tray first, with one entry left in Apps and
Features; removing it takes away every file, the policy values and the
start-at-logon value.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from harness import Desktop, wait_for
from test_installed import WINESERVER, WineDesk, click, geometry, window_named

MSI = os.environ["HALVIK_MSI"]
STAGE = os.environ["HALVIK_MSI_STAGE"]
MAKE_MSI = os.path.join(os.environ["HALVIK_SOURCE_DIR"], "packaging", "windows", "make-msi.sh")
TOOLS = os.environ["HALVIK_TOOLS_DIR"]
POLICY_KEY = r"HKLM\SOFTWARE\Policies\Halvik\Tray"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def reg_values(w, key):
    """The values of a registry key: {name: (type, data)}, None when there is no key."""
    out = w.wine("reg", "query", key, check=False)
    if out.returncode != 0:
        return None
    values = {}
    for line in out.stdout.replace("\r", "").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def products(w):
    """The Apps and Features entries named Halvik: [(display version, key)]."""
    out = w.wine("reg", "query", UNINSTALL_KEY, "/s", check=False).stdout.replace("\r", "")
    found, key, values = [], None, {}
    for line in out.splitlines() + ["HKEY_ (end)"]:
        if line.startswith("HKEY_"):
            if values.get("DisplayName") == "Halvik":
                found.append((values.get("DisplayVersion"), key))
            key, values = line, {}
        else:
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
    return found


def shortcuts(w):
    """The Start-menu shortcuts: all users' (a per-machine install on Windows)
    or the user's own (where Wine puts it)."""
    menus = [os.path.join(w.prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
             os.path.join(w.user_dir(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")]
    return [p for p in (os.path.join(m, "Halvik.lnk") for m in menus) if os.path.exists(p)]


def msiexec(w, *args):
    result = w.wine("msiexec", *args, timeout=300, check=False)
    subprocess.run([WINESERVER, "-w"], env=w.env, timeout=300)
    return result


def main():
    for path in (MSI, STAGE):
        assert os.path.exists(path), "missing " + path
    with tempfile.TemporaryDirectory() as scratch, Desktop(tray=True) as desk:
        # The newer package: the same files, the next version.
        major, minor, patch = os.path.basename(MSI).split("-")[1].split(".")
        newer = os.path.join(scratch, "Halvik-%s.%s.%d-win64.msi" % (major, minor, int(patch) + 1))
        subprocess.run([MAKE_MSI, STAGE, "%s.%s.%d" % (major, minor, int(patch) + 1), newer], check=True,
                       capture_output=True)
        w = WineDesk(desk)
        try:
            run(desk, w, newer)
        finally:
            w.shutdown()
    print("ok")


def run(desk, w, newer):
    w.boot()
    inst = os.path.join(w.prefix, "drive_c", "Program Files", "Halvik")
    tray_exe = w.windows_path(os.path.join(inst, "halvik-tray.exe"))

    # -- install per machine, silently, with the policy preset ---------------------
    result = msiexec(w, "/i", "Z:" + MSI, "/qn", "SERVICEDOMAIN=corp.example", "AUTOSTART=1")
    assert result.returncode == 0, result
    installed = sorted(os.path.relpath(p, inst) for p in glob.glob(os.path.join(inst, "**"), recursive=True)
                       if os.path.isfile(p))
    staged = sorted(os.path.relpath(p, STAGE) for p in glob.glob(os.path.join(STAGE, "**"), recursive=True)
                    if os.path.isfile(p))
    assert installed == staged, (installed, staged)
    assert reg_values(w, POLICY_KEY) == {"ServiceDomain": ("REG_SZ", "corp.example"),
                                         "AutoStart": ("REG_DWORD", "0x1")}, reg_values(w, POLICY_KEY)
    first = products(w)
    assert len(first) == 1, first
    assert shortcuts(w), "no Start-menu shortcut"

    # -- the installed tray: the preset domain, start at logon -----------------------
    for name in ("halvik-pavrel.exe", "halvik-agent.exe", "demo-accounts.json"):
        shutil.copy(os.path.join(TOOLS, name), inst)
    tray = w.spawn(tray_exe)
    window = wait_for(lambda: window_named(desk, "^Halvik Connect$"), 60, what="the connect window")
    # The policy turned start at logon on: the tray wrote the Run value.
    wait_for(w.run_value, 20, what="the Run value written under the policy")
    assert w.run_value() == '"%s" --auto-start' % tray_exe, w.run_value()
    x, y, _, _ = geometry(desk, window)
    # E-mail and password first, then the bare workspace name and Return.
    for dy, text in ((334, "demo@acme.example"), (374, "robots-at-work"), (294, "acme")):
        click(desk, x + 597, y + dy)
        desk.xdotool("type", "--delay", "30", text)
    desk.xdotool("key", "Return")
    runner = wait_for(lambda: w.starts("halvik-pavrel"), 60, what="the sign-in runner")[0]
    assert runner["args"][3:5] == ["-w", "acme.corp.example"], runner

    # -- a newer package replaces it, while the tray runs -------------------------
    result = msiexec(w, "/i", "Z:" + newer, "/qn", "SERVICEDOMAIN=corp.example", "AUTOSTART=1")
    assert result.returncode == 0, result
    # The tray was asked to quit and did, as its menu's Quit does.
    wait_for(lambda: tray.poll() is not None, 30, what="the tray ended by the upgrade")
    assert tray.returncode == 0, tray.returncode
    entries = products(w)
    assert len(entries) == 1 and entries[0][1] != first[0][1], (first, entries)
    assert entries[0][0] == os.path.basename(newer).split("-")[1], entries
    assert os.path.exists(os.path.join(inst, "halvik-tray.exe"))
    assert reg_values(w, POLICY_KEY) == {"ServiceDomain": ("REG_SZ", "corp.example"),
                                         "AutoStart": ("REG_DWORD", "0x1")}, reg_values(w, POLICY_KEY)
    # The user's files are the user's.
    assert os.path.isdir(w.profile_dir()), "the profile went with the upgrade"

    # -- removed: every file, the policy values, the Run value, the entry ---------------
    for name in ("halvik-pavrel.exe", "halvik-agent.exe", "demo-accounts.json"):
        os.remove(os.path.join(inst, name))
    result = msiexec(w, "/x", "Z:" + newer, "/qn")
    assert result.returncode == 0, result
    # Every file and folder in it; Wine's installer leaves the emptied
    # program folder itself, where Windows Installer removes it.
    left = os.listdir(inst) if os.path.exists(inst) else []
    assert left == [], "left after removal: %s" % left
    assert not reg_values(w, POLICY_KEY), reg_values(w, POLICY_KEY)
    assert w.run_value() is None, w.run_value()
    assert products(w) == [], products(w)
    assert not shortcuts(w), shortcuts(w)
    assert os.path.isdir(w.profile_dir()), "the profile went with the program"


if __name__ == "__main__":
    sys.exit(main())
