"""scripts/wine-test-run against a stand-in for wine that crashes on cue.

Each call of the stand-in takes the next line of its plan: an exit status,
a space, and what to print (with \\n for line ends).
"""
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "scripts", "wine-test-run")

FAKE_WINE = """#!/bin/sh
line=$(head -n 1 "$FAKE_WINE_PLAN")
sed -i 1d "$FAKE_WINE_PLAN"
echo call >>"$FAKE_WINE_CALLS"
printf '%b' "${line#* }"
exit "${line%% *}"
"""

LISTING = "Suite.\\n  One\\n  Two\\n  Three\\n"
PASSED = "[  PASSED  ] 3 tests.\\n"


class WineTestRunTest(unittest.TestCase):
    def run_with(self, plan, *args):
        """Runs the runner with the plan; returns status, output, calls, reruns."""
        with tempfile.TemporaryDirectory() as folder:
            wine = os.path.join(folder, "wine")
            with open(wine, "w") as f:
                f.write(FAKE_WINE)
            os.chmod(wine, 0o755)
            paths = {name: os.path.join(folder, name) for name in ("plan", "calls", "reruns")}
            with open(paths["plan"], "w") as f:
                f.write("".join(line + "\n" for line in plan))
            open(paths["calls"], "w").close()
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
                       FAKE_WINE_PLAN=paths["plan"], FAKE_WINE_CALLS=paths["calls"],
                       TAVRINE_RERUN_LOG=paths["reruns"])
            done = subprocess.run([RUNNER, "prog.exe"] + list(args), env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            with open(paths["calls"]) as f:
                calls = len(f.readlines())
            reruns = []
            if os.path.exists(paths["reruns"]):
                with open(paths["reruns"]) as f:
                    reruns = f.read().splitlines()
            return done.returncode, done.stdout, calls, reruns

    def test_runs(self):
        cases = [
            # name, plan, arguments, status, output, calls, reruns
            ("a pass", ["0 " + PASSED], [], 0, PASSED, 1, 0),
            ("a failure is not run again", ["1 [  FAILED  ] 1 test\\n"], [], 1, None, 1, 0),
            ("a crash inside the program is passed on", ["5 boom\\n"], [], 5, "boom\n", 1, 0),
            ("a crash at exit after a pass is run again",
             ["139 " + PASSED, "0 " + PASSED], [], 0, PASSED, 2, 1),
            ("a second crash is the result, whatever was printed",
             ["139 " + PASSED, "139 " + PASSED], [], 139, PASSED, 2, 1),
            ("a rerun that fails fails",
             ["139 " + PASSED, "1 [  FAILED  ] 1 test\\n"], [], 1, None, 2, 1),
            ("a listing cut short is taken from a clean rerun",
             ["139 Suite.\\n  One\\n", "0 " + LISTING], ["--gtest_list_tests"], 0,
             LISTING.replace("\\n", "\n"), 2, 1),
            ("two crashed listings that agree are taken",
             ["139 " + LISTING, "139 " + LISTING], ["--gtest_list_tests"], 0,
             LISTING.replace("\\n", "\n"), 2, 1),
            ("two crashed listings that differ are a crash",
             ["139 Suite.\\n  One\\n", "139 " + LISTING], ["--gtest_list_tests"], 139, None, 2, 1),
            ("a clean listing is taken at once", ["0 " + LISTING], ["--gtest_list_tests"], 0,
             LISTING.replace("\\n", "\n"), 1, 0),
        ]
        for name, plan, args, status, output, calls, reruns in cases:
            with self.subTest(name):
                got_status, got_output, got_calls, got_reruns = self.run_with(plan, *args)
                self.assertEqual(got_status, status)
                if output is not None:
                    self.assertEqual(got_output, output.replace("\\n", "\n"))
                self.assertEqual(got_calls, calls)
                self.assertEqual(len(got_reruns), reruns)
                for line in got_reruns:
                    self.assertTrue(line.startswith("prog.exe"), line)


if __name__ == "__main__":
    unittest.main()
