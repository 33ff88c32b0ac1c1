#!/usr/bin/env python3
"""The oxlan program run as users run it: arguments, scripts, piped input.

Each case runs the program with arguments and standard input and compares
its standard output and exit status.  The program's path comes from the
OXLAN environment variable (set by CTest).
"""

import os
import signal
import subprocess
import time
import tempfile
import unittest

OXLAN = os.environ.get("OXLAN", "oxlan")


def run(args, stdin="", cwd=None, env_path=None):
    env = None
    if env_path is not None:
        env = dict(os.environ, PATH=env_path)
    p = subprocess.run(
        [OXLAN] + args, input=stdin.encode(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=60, cwd=cwd, env=env)
    return p.stdout.decode(), p.returncode


class ScratchDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def script(self, name, text, mode=0o644):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path


class CommandLine(ScratchDir):
    def test_options(self):
        # (arguments, exact standard output or None, exit status, expected
        # fragments of the output)
        cases = [
            (["--do", "print [1 + 2]"], "3\n", 0, []),
            (["--do", "print 1 + 2"], "3\n", 0, []),
            (["--do", "print %a/b print 1.5"], "a/b\n1.5\n", 0, []),
            (["--do", "quit 3"], "", 3, []),
            (["--do", "quit 300"], "", 1, []),
            (["--do", "quit -1"], "", 1, []),
            (["--do", "quit true"], "", 0, []),
            (["--do", "quit false"], "", 1, []),
            (["--do", "halt"], "", 130, []),
            (["--version"], None, 0, ["Oxlan 3 3."]),
            (["--help"], None, 0, ["Command line usage:", "--do expr", "--suppress"]),
            (["-?"], None, 0, ["Command line usage:"]),
            (["-x"], "Startup encountered an error!\n"
                     "** Unknown command line option: -x\n"
                     "!! For a full list of command-line options use: --help\n", 1, []),
            (["--script"], "Startup encountered an error!\n"
                           "** SCRIPT parameter missing\n", 1, []),
            (["--secure", "quit"], "Startup encountered an error!\n"
                                   "** SECURE is disabled (never finished for K7-Alpha)\n", 1, []),
            (["--secure", "allow", "--do", "print {ok}"], "ok\n", 0, []),
            (["--suppress", "*", "--do", "print mold system/options/suppress"],
             "[%oxlan.oxl %user.oxl %console-skin.oxl]\n", 0, []),
            (["--breakpoint", "5", "--do", "print {after}"], None, 0, ["after"]),
            # A failure prints the error's lines and exits with status 1.
            (["--do", "1 / 0"], None, 1, ["** Math Error: attempt to divide by zero"]),
        ]
        for args, out, status, fragments in cases:
            with self.subTest(args=args):
                got, rc = run(args)
                self.assertEqual(rc, status, got)
                if out is not None:
                    self.assertEqual(got, out)
                for f in fragments:
                    self.assertIn(f, got)

    def test_script_with_arguments(self):
        path = self.script("args.oxl", 'OXLAN [Title: "Args"]\n'
                           "print mold system/options/args\n"
                           "print mold system/script/args\n")
        out, rc = run([path, "a", "--b", "[1 2]"])
        self.assertEqual(rc, 0)
        self.assertEqual(out, '["a" "--b" "[1 2]"]\n["a" "--b" "[1 2]"]\n')
        # The same through --script, with the options before it.
        out, rc = run(["-q", "--script", path, "x"])
        self.assertEqual((out, rc), ('["x"]\n["x"]\n', 0))

    def test_script_quit_and_failure(self):
        path = self.script("quit.oxl", "print {before}\nquit 3\nprint {after}\n")
        self.assertEqual(run([path]), ("before\n", 3))
        path = self.script("fail.oxl", "x: 1\nprint {start}\nfoo-undefined-word x\n")
        out, rc = run([path])
        self.assertEqual(rc, 1)
        self.assertTrue(out.startswith("start\n** Script Error: foo-undefined-word"), out)
        self.assertIn("** Where:", out)
        self.assertIn("** Near:", out)

    def test_shebang_script(self):
        path = self.script("hello", "#!/usr/bin/env oxlan\nprint {hello}\n", 0o755)
        self.assertEqual(run([path]), ("hello\n", 0))
        # Run by the system itself, through the #! line.
        bindir = os.path.dirname(os.path.abspath(OXLAN))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
        p = subprocess.run([path], stdout=subprocess.PIPE, timeout=60, env=env)
        self.assertEqual((p.stdout.decode(), p.returncode), ("hello\n", 0))

    def test_start_up_scripts(self):
        self.script("user.oxl", "print {user.oxl ran}\n")
        res = ["--resources", self.dir.name]
        self.assertEqual(run(res + ["--do", "print {x}"]), ("user.oxl ran\nx\n", 0))
        self.assertEqual(run(res + ["--suppress", "*", "--do", "print {x}"]), ("x\n", 0))
        self.assertEqual(run(res + ["--suppress", "%user.oxl", "--do", "print {x}"]), ("x\n", 0))
        self.script("user.oxl", "1 / 0\n")
        out, rc = run(res + ["--do", "print {x}"])
        self.assertEqual(rc, 1)
        self.assertTrue(out.startswith("Startup encountered an error!\n"
                                       "** Error found in user.oxl script\n"), out)

    def test_missing_script(self):
        out, rc = run([os.path.join(self.dir.name, "none.oxl")])
        self.assertEqual(rc, 1)
        self.assertIn("** ", out)


class Console(unittest.TestCase):
    def test_piped_input(self):
        out, rc = run(["-q"], "1 + 2\nquit\n")
        self.assertEqual(rc, 0)
        self.assertIn("== 3\n", out)

    def test_greeting_without_quiet(self):
        out, rc = run([], "quit 4\n")
        self.assertEqual(rc, 4)
        self.assertIn("Welcome to Oxlan.", out)
        self.assertIn(">> ", out)

    def test_end_of_input(self):
        out, rc = run(["-q"], "x: 10\nx * 2\n")
        self.assertEqual(rc, 0)
        self.assertIn("== 20\n", out)
        # End of input in the middle of an open block ends the console too.
        self.assertEqual(run(["-q"], "[1\n")[1], 0)

    def test_multi_line_input(self):
        out, rc = run(["-q"], "b: [1\n2\n3]\nlength of b\n")
        self.assertEqual(rc, 0)
        self.assertIn("[\\  ", out)  # the continuation prompt
        self.assertIn("== 3\n", out)

    def test_errors_do_not_end_the_console(self):
        out, rc = run(["-q"], "1 / 0\nprint {still here}\nquit 5\n")
        self.assertEqual(rc, 5)
        self.assertIn("** Math Error: attempt to divide by zero", out)
        self.assertIn("still here\n", out)

    def test_results(self):
        out, rc = run(["-q"], "null\nvoid\nnull\n")
        self.assertEqual(rc, 0)
        self.assertIn("; null\n", out)

    def test_halt_returns_to_prompt(self):
        out, rc = run(["-q"], "halt\nprint {back}\n")
        self.assertEqual(rc, 0)
        self.assertIn("[interrupted by Ctrl-C or HALT instruction]", out)
        self.assertIn("back\n", out)

    def test_shortcut_q(self):
        self.assertEqual(run(["-q"], "q\nprint {not reached}\n"), ("\n>> ", 0))

    def test_signals(self):
        # (arguments, input, signal, expected output fragment, exit status).
        # An empty loop body runs no evaluator step: the halt must still
        # stop it.
        cases = [
            (["-q"], "forever []\nprint {back}\n", signal.SIGINT,
             "[interrupted by Ctrl-C or HALT instruction]\n\n>> back\n", 0),
            (["-q"], "forever [1]\nprint {back}\n", signal.SIGINT, "back\n", 0),
            (["--do", "forever []"], "", signal.SIGINT, "", 130),
            (["-q"], "forever []\n", signal.SIGTERM, "", 100),
        ]
        for args, stdin, sig, fragment, status in cases:
            with self.subTest(args=args, stdin=stdin, sig=sig):
                p = subprocess.Popen([OXLAN] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
                p.stdin.write(stdin.encode())
                p.stdin.flush()
                time.sleep(1.0)
                p.send_signal(sig)
                try:
                    out, _ = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                self.assertEqual(p.returncode, status, out)
                self.assertIn(fragment, out.decode())

    def test_why_prints_the_address(self):
        # No browser in the test environment: the address is printed.
        out, rc = run(["-q"], "1 / 0\nwhy\n", env_path="/nonexistent")
        self.assertEqual(rc, 0)
        self.assertIn("Info: use WHY for error information", out)
        self.assertIn("errors/math-zero-divide.html", out)

    def test_upgrade_fails_clearly(self):
        out, rc = run(["-q"], "upgrade\n")
        self.assertIn("no upgrade service", out)


if __name__ == "__main__":
    unittest.main()
