"""cmake/Hardening.cmake: Debian's hardening flags reach a native Linux
build (a small program built with them is PIE, binds now, has RELRO and
calls the fortified and stack-protected functions), and stay out of the
sanitizer build and of the cross build for Windows, where they mean nothing
to the PE files MinGW makes."""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.abspath(os.environ.get("HALVIK_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLCHAIN = os.path.join(SOURCE, "cmake", "mingw-w64-x86_64.cmake")

PROJECT = """cmake_minimum_required(VERSION 3.21)
project(hardening_probe C CXX)
option(HALVIK_SANITIZE "" OFF)
include(%s/cmake/Hardening.cmake)
message(STATUS "hardened: ${HALVIK_HARDENED}")
add_executable(probe probe.cpp)
"""

# A fixed-size copy whose length the compiler cannot see, and a local array:
# the fortified memcpy and the stack protector have something to guard.
PROBE = """#include <cstdio>
#include <cstring>
int main(int argc, char** argv)
{
    char buffer[64];
    std::memcpy(buffer, argv[0], std::strlen(argv[0]) % sizeof buffer);
    buffer[argc % sizeof buffer] = 0;
    std::puts(buffer);
    return 0;
}
"""


class HardeningScopeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="halvik-hardening-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.src = os.path.join(self.tmp, "src")
        os.mkdir(self.src)
        with open(os.path.join(self.src, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT % SOURCE)
        with open(os.path.join(self.src, "probe.cpp"), "w") as f:
            f.write(PROBE)

    def configure(self, name, *args):
        build = os.path.join(self.tmp, name)
        out = subprocess.run(["cmake", "-S", self.src, "-B", build, "-G", "Ninja",
                              "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + list(args),
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return build, out.stdout

    def test_scope(self):
        cases = [
            ("native", [], True),
            ("sanitizer", ["-DHALVIK_SANITIZE=ON"], False),
            ("switched off", ["-DHALVIK_HARDENING=OFF"], False),
        ]
        if shutil.which("x86_64-w64-mingw32-g++-posix"):
            cases.append(("windows", ["-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN], False))
        for name, args, hardened in cases:
            with self.subTest(name):
                build, out = self.configure(name.replace(" ", "-"), *args)
                self.assertIn("hardened: %s" % ("ON" if hardened else "OFF"), out)

    @unittest.skipUnless(shutil.which("hardening-check"), "hardening-check (devscripts) is not installed")
    def test_native_program_hardened(self):
        build, _ = self.configure("native")
        made = subprocess.run(["cmake", "--build", build], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        check = subprocess.run(["hardening-check", "--nocfprotection", os.path.join(build, "probe")],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
