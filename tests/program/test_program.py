#!/usr/bin/env python3
"""The oxlan program run as users run it: arguments, scripts, piped input.

Each case runs the program with arguments and standard input and compares
its standard output and exit status.  The program's path comes from the
OXLAN environment variable (set by CTest).
"""

import os
import shutil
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


class Payload(ScratchDir):
    """A payload written into a copy of the program by TUSKO, as a user
    would, and the copy run."""

    def setUp(self):
        super().setUp()
        self.program = os.path.join(self.dir.name, "prog")
        shutil.copy2(OXLAN, self.program)

    def write_payload(self, program, spec):
        p = subprocess.run(
            [program, "--do", "print tusko %s" % spec], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=120, cwd=self.dir.name)
        self.assertEqual(p.returncode, 0, p.stdout.decode())
        out = p.stdout.decode().splitlines()[-1]
        self.assertEqual(out, program + "-tusko")
        self.assertTrue(os.access(out, os.X_OK))
        return out

    def run_copy(self, program, args):
        p = subprocess.run([program] + args, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60, cwd=self.dir.name)
        return p.stdout.decode(), p.returncode

    def test_single_scripts(self):
        # (script, arguments, exact output or the fragments of it, status).
        # Every argument is the payload's, also one that reads as an option.
        cases = [
            ('OXLAN [Title: "Embedded"]\n'
             'print system/script/title\n'
             'print mold system/options/args\n'
             'print mold system/script/args\n'
             'quit 7\n',
             ["a", "--do", "-x"],
             'Embedded\n["a" "--do" "-x"]\n["a" "--do" "-x"]\n', 7),
            ('print {no header}\n', [], "no header\n", 0),
            ('OXLAN [Type: module Name: embedded-module]\nprint {module ran}\n',
             [], "module ran\n", 0),
            ('OXLAN []\nprint {first}\n1 / 0\nprint {not reached}\n', [],
             ["first\n", "** Math Error: attempt to divide by zero"], 1),
        ]
        for text, args, out, status in cases:
            with self.subTest(script=text):
                self.script("main.oxl", text)
                copy = self.write_payload(self.program, "%main.oxl")
                got, rc = self.run_copy(copy, args)
                self.assertEqual(rc, status, got)
                if isinstance(out, str):
                    self.assertEqual(got, out)
                else:
                    for f in out:
                        self.assertIn(f, got)
                    self.assertNotIn("\nnot reached\n", got)
                os.remove(copy)

    def test_payload_replaced(self):
        # A copy that carries a payload gets a new one in place of it.
        self.script("one.oxl", "print {one}\n")
        self.script("two.oxl", "print {two and more}\n")
        first = self.write_payload(self.program, "%one.oxl")
        second = subprocess.run(
            [self.program, "--do", "print tusko/oxlan %two.oxl %" + first],
            stdout=subprocess.PIPE, timeout=120, cwd=self.dir.name)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(self.run_copy(first, []), ("one\n", 0))
        self.assertEqual(self.run_copy(first + "-tusko", []), ("two and more\n", 0))
        self.assertEqual(
            os.path.getsize(first + "-tusko") - os.path.getsize(first),
            len(b"two and more") - len(b"one"), "the old payload was not replaced")

    def test_directory(self):
        os.makedirs(os.path.join(self.dir.name, "app", "lib"))
        self.script("app/main.oxl",
                    'OXLAN []\nprint to text! select system/options/tusko %lib/data.txt\n'
                    "quit 4\n")
        self.script("app/lib/data.txt", "carried along")
        copy = self.write_payload(self.program, "%app/")
        self.assertEqual(self.run_copy(copy, []), ("carried along\n", 4))
        # A directory without main.oxl cannot start.
        os.remove(os.path.join(self.dir.name, "app", "main.oxl"))
        os.remove(copy)
        copy = self.write_payload(self.program, "%app/")
        out, rc = self.run_copy(copy, [])
        self.assertEqual(rc, 1)
        self.assertIn("Could not find %main.oxl in tuskoped zip file", out)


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
