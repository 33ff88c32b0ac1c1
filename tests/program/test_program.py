#!/usr/bin/env python3
"""The oxlan program run as users run it: arguments, scripts, piped input.

Each case runs the program with arguments and standard input and compares
its standard output and exit status.  The program's path comes from the
OXLAN environment variable (set by CTest).
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import termios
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
            # A panic says it was asked for, then gives its report.
            (["--do", "panic {x}"], None, 255,
             ["PANIC ACTION! called (explicitly or by oxlPanic() API)\n",
              "At evaluator tick:"]),
            (["--do", "p: :panic-value p 1"], None, 255,
             ["PANIC-VALUE ACTION! called (explicitly or by oxlPanic() API)\n"]),
        ]
        for args, out, status, fragments in cases:
            with self.subTest(args=args):
                got, rc = run(args)
                self.assertEqual(rc, status, got)
                if out is not None:
                    self.assertEqual(got, out)
                for f in fragments:
                    self.assertIn(f, got)

    def test_option_table(self):
        # Every option of the command line, run in a directory holding a
        # script and a module.  (arguments, console input, exact output or
        # a list of fragments of it, exit status)
        self.script("s.oxl", "print {s ran}\n"
                    "print system/options/script\n"
                    "print mold system/options/args\n")
        self.script("imp.oxl", "OXLAN [Type: module Name: imp Exports: [imp-f]]\n"
                    "imp-f: func [] [42]\n")
        s_ran = "s ran\n%s/s.oxl\n" % self.dir.name
        died = "Startup encountered an error!\n"
        cases = [
            # Scripts: the path is made absolute; what follows the script
            # is its arguments, also what reads as an option.
            (["s.oxl"], "", s_ran + "[]\n", 0),
            (["./s.oxl", "-x", "--do", "y"], "", s_ran + '["-x" "--do" "y"]\n', 0),
            (["--script", "s.oxl", "a"], "", s_ran + '["a"]\n', 0),
            (["--", "s.oxl", "q"], "", s_ran + '["q"]\n', 0),
            (["--do", "print mold system/options/args", "--", "-x", "y"], "",
             '["-x" "y"]\n', 0),
            (["--do", "print 1", "--do", "print 2"], "", "1\n2\n", 0),
            (["--do", "print system/options/quiet"], "", "true\n", 0),
            # An unknown option dies before any script runs.
            (["-x", "s.oxl"], "", died + "** Unknown command line option: -x\n"
             "!! For a full list of command-line options use: --help\n", 1),
            (["+x"], "", ["** Unknown command line option: +x"], 1),
            # The console stays after a script or --do with --halt or -h.
            (["--halt", "s.oxl"], "print 2\nquit 4\n", [s_ran, ">> 2\n"], 4),
            (["-h", "--do", "print 1"], "quit 5\n", ["1\n", ">> "], 5),
            # The banner and the greeting.
            (["--about"], "quit\n", ["*" * 74 + "\n", "**    Version:   3.",
                                     "Welcome to Oxlan."], 0),
            (["--cgi", "--do", "print [system/options/cgi system/options/quiet]"], "",
             "true true\n", 0),
            (["-c", "--do", "print system/options/cgi"], "", "true\n", 0),
            (["--debug", "yes", "--do", "print system/options/debug"], "", "true\n", 0),
            (["--import", "imp.oxl", "--do", "print imp-f"], "", "42\n", 0),
            (["--import", "none.oxl"], "", [died, "** Error found in the module none.oxl"], 1),
            (["--quiet", "--do", "print system/options/quiet"], "", "true\n", 0),
            (["-qs", "--do", "print system/options/secure"], "", "allow\n", 0),
            (["-cs", "--do", "print [system/options/secure system/options/cgi]"], "",
             "allow true\n", 0),
            (["-s", "--do", "print system/options/secure"], "", "allow\n", 0),
            (["+s", "s.oxl"], "", died + "** SECURE is disabled (never finished for K7-Alpha)\n", 1),
            (["--resources", ".", "--do", "print system/options/resources"], "",
             self.dir.name + "/\n", 0),
            (["--resources", "none/"], "", died + "** RESOURCES directory not found\n", 1),
            (["--suppress", "%a.oxl %b.oxl", "--do", "print mold system/options/suppress"],
             "", "[%a.oxl %b.oxl]\n", 0),
            (["--verbose", "--do", "print system/options/verbose"], "", "true\n", 0),
            (["-w", "--do", "print 1"], "", "1\n", 0),
            (["-v"], "", ["Oxlan 3 3."], 0),
            (["-V"], "", ["Oxlan 3 3."], 0),
            (["--breakpoint", "3", "--do", "print {after}"], "",
             ["BREAKING AT TICK", "after\n"], 0),
        ]
        # An option's parameter missing.
        for option in ["--do", "--import", "--resources", "--suppress",
                       "--secure", "--breakpoint", "--debug"]:
            cases.append(([option], "", died + "** %s parameter missing\n"
                          % option[2:].upper(), 1))
        for args, stdin, out, status in cases:
            with self.subTest(args=args):
                got, rc = run(args, stdin, cwd=self.dir.name)
                self.assertEqual(rc, status, got)
                if isinstance(out, str):
                    self.assertEqual(got, out)
                else:
                    for f in out:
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

    def test_error_lines(self):
        # The printed error names the line of the expression that failed:
        # on the first, a middle and the last line of the body, after no
        # header, a header over several lines, and a #! line; blank lines,
        # comments and a string over two lines before it count.
        failing = ['fail "boom"', 'do make error! "boom"', "1 / 0",
                   "either true [\n    fail {in a block}\n] [_]"]
        filler = ["print {a}", "", "; a comment", "s: {two", "lines}"]
        heads = [[], ["OXLAN [", '    Title: "Lines"', "]"],
                 ["#!/usr/bin/env oxlan", "OXLAN []"]]
        for head in heads:
            for fail in failing:
                bodies = [[fail] + filler, filler + [fail] + filler, filler + [fail]]
                for body in bodies:
                    lines = head + body
                    text = "\n".join(lines) + "\n"
                    # The failing line: the one of the expression, or the
                    # FAIL inside the block.
                    at = lines.index(fail) + 1 + fail.count("\n") // 2
                    with self.subTest(script=text):
                        path = self.script("lines.oxl", text)
                        out, rc = run([path])
                        self.assertEqual(rc, 1, out)
                        self.assertIn("** File: %s\n" % path, out)
                        self.assertIn("** Line: %d\n" % at, out)

    def test_error_lines_in_copied_code(self):
        # Code that runs as a copy of what was read: a function's body, a
        # block in it, a loop's body bound to its variable, a COPY/DEEP.
        # The failing expression is on line 5 each time.
        cases = [
            "f: func [x] [\n    print x\n\n    x / 0\n]\nf 1\n",
            "f: func [] [\n    if true [\n\n        1 / 0\n    ]\n]\nf\n",
            "for-each x [1 2] [\n    print x\n\n    x / 0\n]\n",
            "b: copy/deep [\n    1\n\n    x: 1 / 0\n]\ndo b\n",
        ]
        for body in cases:
            with self.subTest(body=body):
                path = self.script("copied.oxl", "OXLAN []\n" + body)
                out, rc = run([path])
                self.assertEqual(rc, 1, out)
                self.assertIn("** File: %s\n** Line: 5\n" % path, out)

    def test_failure_inside_the_library(self):
        # The library's own file and line are not shown.
        path = self.script("load.oxl", "print 1\nload %nonexistent.oxl\n")
        out, rc = run([path])
        self.assertEqual(rc, 1)
        self.assertIn("** Access Error: cannot open: %nonexistent.oxl", out)
        self.assertNotIn("tmp-boot", out)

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


def elf_section_offset(data, name):
    """Where the contents of the named section of a 64-bit little-endian
    ELF file start."""
    import struct
    shoff, = struct.unpack_from("<Q", data, 40)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 58)
    def header(n):
        at = shoff + n * shentsize
        sh_name, = struct.unpack_from("<I", data, at)
        sh_offset, = struct.unpack_from("<Q", data, at + 24)
        return sh_name, sh_offset
    strings = header(shstrndx)[1]
    for n in range(shnum):
        sh_name, sh_offset = header(n)
        start = strings + sh_name
        if data[start:data.index(b"\0", start)] == name:
            return sh_offset
    raise AssertionError("no section %r" % name)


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

    def test_unknown_kind(self):
        # A payload of an unknown kind stops the start-up cleanly.
        self.script("main.oxl", "print {never}\n")
        copy = self.write_payload(self.program, "%main.oxl")
        with open(copy, "r+b") as f:
            data = f.read()
            offset = elf_section_offset(data, b".oxlan.tusko.1")
            f.seek(offset)
            f.write(b"\x02")
        self.assertEqual(
            self.run_copy(copy, []),
            ("Startup encountered an error!\n** Bad embedded boot data\n"
             "!! use --verbose for more detail\n", 1))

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

    def test_stray_break_and_continue(self):
        # No loop catches them: an error of the user's code, and the
        # console (its skin included) goes on.
        for word in ["break", "continue"]:
            out, rc = run(["-q"], word + "\nprint {still here}\n")
            self.assertEqual(rc, 0, out)
            self.assertIn("** Script Error: No CATCH for THROW", out)
            self.assertNotIn("HOST-CONSOLE", out)
            self.assertIn("still here\n", out)

    def test_results(self):
        out, rc = run(["-q"], "null\nvoid\nnull\n")
        self.assertEqual(rc, 0)
        self.assertIn("; null\n", out)

    def test_set_words_in_blocks(self):
        # A set-word inside a block of the input is a variable of the user.
        out, rc = run(["-q"], "loop 3 [n1: 5]\nif true [n2: n1 + 1]\nn2\n")
        self.assertEqual(rc, 0)
        self.assertNotIn("Error", out)
        self.assertIn("== 6\n", out)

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
        # Each prints "go" first, so the signal is sent once the code runs
        # (a signal before start-up has finished meets no handler of ours).
        cases = [
            (["-q"], "print {go}\nforever []\nprint {back}\n", signal.SIGINT,
             "[interrupted by Ctrl-C or HALT instruction]\n\n>> back\n", 0),
            (["-q"], "print {go}\nforever [1]\nprint {back}\n", signal.SIGINT, "back\n", 0),
            (["--do", "print {go} forever []"], "", signal.SIGINT, "", 130),
            (["-q"], "print {go}\nforever []\n", signal.SIGTERM, "", 100),
        ]
        for args, stdin, sig, fragment, status in cases:
            with self.subTest(args=args, stdin=stdin, sig=sig):
                p = subprocess.Popen([OXLAN] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
                p.stdin.write(stdin.encode())
                p.stdin.flush()
                seen = b""
                deadline = time.monotonic() + 60
                while b"go\n" not in seen and time.monotonic() < deadline:
                    chunk = os.read(p.stdout.fileno(), 4096)
                    if not chunk:
                        break
                    seen += chunk
                time.sleep(0.2)
                p.send_signal(sig)
                try:
                    out, _ = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                out = seen + out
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



def raw_mode(attrs):
    return not (attrs[3] & termios.ICANON) and not (attrs[3] & termios.ECHO)


class Terminal:
    """The console on a pseudo-terminal that is its controlling terminal,
    so that Ctrl-C typed raises SIGINT.  The program runs in a session of
    its own: the terminal of whoever runs the test is never touched."""

    def __init__(self, args):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)

        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            [OXLAN] + args, stdin=self.slave, stdout=self.slave,
            stderr=self.slave, start_new_session=True, preexec_fn=take_terminal)
        self.shown = b""
        self.seen = 0  # what wait_for has consumed of `shown`

    def read_some(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        self.shown += chunk
        return bool(chunk)

    def wait_for(self, text, seconds=30):
        """Waits for text shown after what was waited for last."""
        deadline = time.monotonic() + seconds
        while self.shown.find(text, self.seen) < 0:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("never shown: %r; shown: %r"
                                     % (text, self.shown[-2000:]))
            self.read_some(0.1)
        self.seen = self.shown.find(text, self.seen) + len(text)

    def type(self, keys):
        os.write(self.master, keys)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def finish(self, seconds=30):
        deadline = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.read_some(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        after = self.modes()
        os.close(self.master)
        os.close(self.slave)
        return self.proc.returncode, after


class ConsoleOnTerminal(unittest.TestCase):
    def test_ctrl_c(self):
        term = Terminal(["-q"])
        try:
            term.wait_for(b">> ")
            self.assertTrue(raw_mode(term.modes()))
            # At the prompt: the line typed so far is dropped.
            term.type(b"1 + ")
            term.wait_for(b"1 + ")
            term.type(b"\x03")
            term.wait_for(b"[interrupted by Ctrl-C or HALT instruction]")
            term.wait_for(b">> ")
            term.type(b"2 + 3\r")
            term.wait_for(b"== 5\r\n")
            # Running code is halted and the prompt comes back, also for
            # a loop that sets a variable of the user in its body.
            for loop in [b"forever []", b"loop 1000000000 [x: 1]"]:
                term.type(loop + b"\r")
                term.wait_for(loop)
                time.sleep(0.5)
                term.type(b"\x03")
                term.wait_for(b"[interrupted by Ctrl-C or HALT instruction]")
                term.wait_for(b">> ")
            term.type(b"print {still here}\r")
            term.wait_for(b"still here\r\n")
            term.type(b"quit\r")
        finally:
            status, after = term.finish()
        self.assertNotIn(b"Error", term.shown)
        self.assertEqual(term.shown.count(b"[interrupted by Ctrl-C"), 3)
        self.assertEqual(status, 0)
        self.assertEqual(after, term.before, "the terminal's modes were not restored")

    def test_call_of_an_interactive_child(self):
        # The child reads the terminal in its usual mode, and the line
        # editor has its own mode back once the child is done.
        child = ("import termios; l = termios.tcgetattr(0)[3]; "
                 "print('icanon', bool(l & termios.ICANON), 'echo', bool(l & termios.ECHO)); "
                 "print('read', input())")
        term = Terminal(["-q"])
        try:
            term.wait_for(b">> ")
            term.type(b"call reduce [{%s} {-c} {%s}]\r"
                      % (sys.executable.encode(), child.encode()))
            term.wait_for(b"icanon True echo True\r\n")
            term.type(b"typed\n")
            term.wait_for(b"read typed\r\n")
            term.wait_for(b"== 0\r\n")
            term.wait_for(b">> ")
            self.assertTrue(raw_mode(term.modes()))
            # Ctrl-C reaches the child too, and the console halts.
            term.type(b'call ["sleep" "30"]\r')
            term.wait_for(b'call ["sleep" "30"]')
            time.sleep(0.5)
            started = time.monotonic()
            term.type(b"\x03")
            term.wait_for(b"[interrupted by Ctrl-C or HALT instruction]")
            term.wait_for(b">> ")
            self.assertLess(time.monotonic() - started, 10)
            self.assertTrue(raw_mode(term.modes()))
            # Ctrl-D on an empty line ends the console.
            term.type(b"\x04")
        finally:
            status, after = term.finish()
        self.assertEqual(status, 0)
        self.assertEqual(after, term.before)


if __name__ == "__main__":
    unittest.main()
