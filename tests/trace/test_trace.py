#!/usr/bin/env python3
"""TRACE, as users see it: the lines the oxlan program writes to standard
output while tracing a script, the console or --do code.  And CALLGRIND,
which needs the program run under valgrind.

The program's path comes from the OXLAN environment variable (set by
CTest).  Each case runs a script and compares its whole output, so the
traced code calls only natives and functions of its own (the library's
functions would show their bodies).
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

OXLAN = os.environ.get("OXLAN", "oxlan")


def run(args, stdin=""):
    p = subprocess.run(
        [OXLAN] + args, input=stdin.encode(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=60)
    return p.stdout.decode(), p.returncode


class Traced(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def trace(self, text):
        path = os.path.join(self.dir.name, "traced.oxl")
        with open(path, "w") as f:
            f.write(text)
        out, status = run([path])
        self.assertEqual(status, 0, out)
        return out

    def test_step_lines(self):
        # Index, colon, the value molded and cut at 50 characters; a word's
        # variable after it (an action's parameters, null, no variable);
        # the entry and exit lines of the actions a step calls, one level
        # deeper; and nothing after TRACE OFF.
        out = self.trace(
            "tr-inc: func [n] [n + 1]\n"
            "tr-null: func [] [if false [1]]\n"
            "tr-value: 10\n"
            "tr-nothing: null\n"
            "trace on\n"
            "tr-value\n"
            "tr-nothing\n"
            "\"a text that is long enough to be cut by the mold limit\"\n"
            "tr-inc 1\n"
            "tr-null\n"
            "trap [do reduce [to word! \"tr-unbound\"]]\n"
            "trace off\n"
            "tr-inc 2\n")
        self.assertEqual(out, (
            "15 : tr-value : 10\n"
            "16 : tr-nothing : \\null\\\n"
            "17 : {a text that is long enough to be cut by the mo...\n"
            "18 : tr-inc : ACTION! [n]\n"
            "    --> tr-inc\n"
            "    0 : n : 1\n"
            "        --> +\n"
            "        <-- + == 2\n"
            "    <-- tr-inc == 2\n"
            "20 : tr-null : ACTION! []\n"
            "    --> tr-null\n"
            "    0 : if : ACTION! [condition 'branch]\n"
            "        --> if\n"
            "        <-- if == \\null\\\n"
            "    <-- tr-null == \\null\\\n"
            "21 : trap : ACTION! [code]\n"
            "    --> trap\n"
            "        0 : do : ACTION! [source /args /only]\n"
            "                --> reduce\n"
            "                0 : to : ACTION! ['type value]\n"
            "                    --> to\n"
            "                    <-- to == tr-unbound\n"
            "                <-- reduce == [tr-unbound]\n"
            "            --> do\n"
            "            0 : tr-unbound : \\end\\\n"
            "    <-- trap == make error! [\n"
            "    type: 'Script\n"
            "    id: 'not-bo...\n"
            "23 : trace : ACTION! [mode /function]\n"
            "    --> trace\n"))

    def test_levels(self):
        # Level 1: the steps of the frame that called TRACE; level 2 adds
        # the calls of its steps and their bodies; level 3 what those call.
        # /FUNCTION shows calls only, with their arguments; TRACE without
        # it shows steps again.
        out = self.trace(
            "tr-inc: func [n] [n + 1]\n"
            "trace 1\n"
            "tr-inc 1\n"
            "trace 2\n"
            "tr-inc 2\n"
            "trace 3\n"
            "tr-inc 3\n"
            "trace/function 3\n"
            "tr-inc 4\n"
            "trace 3\n"
            "tr-inc 5\n"
            "trace false\n")
        self.assertEqual(out, (
            "7 : tr-inc : ACTION! [n]\n"
            "9 : trace : ACTION! [mode /function]\n"
            "11 : tr-inc : ACTION! [n]\n"
            "    --> tr-inc\n"
            "    0 : n : 2\n"
            "    <-- tr-inc == 3\n"
            "13 : trace : ACTION! [mode /function]\n"
            "    --> trace\n"
            "    <-- trace == \\null\\\n"
            "15 : tr-inc : ACTION! [n]\n"
            "    --> tr-inc\n"
            "    0 : n : 3\n"
            "        --> +\n"
            "        <-- + == 4\n"
            "    <-- tr-inc == 4\n"
            "17 : trace/function\n"
            "    --> trace\n"
            "    <-- trace == \\null\\\n"
            "    --> tr-inc : 1 args, first: 4\n"
            "        --> + : 2 args, first: 4\n"
            "        <-- + == 5\n"
            "    <-- tr-inc == 5\n"
            "    --> trace : 2 args, first: 3\n"
            "    <-- trace == \\null\\\n"
            "23 : tr-inc : ACTION! [n]\n"
            "    --> tr-inc\n"
            "    0 : n : 5\n"
            "        --> +\n"
            "        <-- + == 6\n"
            "    <-- tr-inc == 6\n"
            "25 : trace : ACTION! [mode /function]\n"
            "    --> trace\n"))

    def test_function_calls_with_null_and_no_arguments(self):
        out = self.trace(
            "tr-opt: func [x [<opt> any-value!]] [x]\n"
            "tr-none: func [] [0]\n"
            "trace/function 2\n"
            "tr-opt null\n"
            "tr-none\n"
            "trace off\n")
        self.assertEqual(out, (
            "    --> tr-opt : 1 args, first: \\null\\\n"
            "    <-- tr-opt == \\null\\\n"
            "    --> tr-none : 0 args\n"
            "    <-- tr-none == 0\n"
            "    --> trace : 2 args, first: #[false]\n"))

    def test_lone_slash_exit_line_names_the_frame_as_its_entry_did(self):
        # The lone / runs divide in the frame it entered unnamed: the exit
        # line names the frame as the entry line did.
        out = self.trace("trace on\ntr-q: 8 / 2\ntrace off\n")
        self.assertIn(
            "    --> [anonymous]\n"
            "    <-- [anonymous] == 4\n", out)

    def test_operator_with_a_call_on_its_right_shows_both_calls(self):
        # The call on the right runs inside the operator's frame, and is
        # shown there, though it is computed without frames when untraced.
        out = self.trace(
            "tr-value: 10\ntrace on\ntr-value + remainder tr-value 7\n"
            "trace off\n")
        self.assertIn(
            " : tr-value : 10\n"
            "        --> remainder\n"
            "        <-- remainder == 3\n"
            "    --> +\n"
            "    <-- + == 13\n", out)

    def test_group_argument_runs_a_level_below_the_call(self):
        # A group taken as an argument runs in the argument's own step,
        # one level below the call it is fulfilling; tracing switched on
        # inside such a group starts at that level.
        out = self.trace("tr-f: func [x] [x]\ntrace on\ntr-f (add 1 2)\ntrace off\n")
        self.assertIn(
            "            --> add\n"
            "            <-- add == 3\n"
            "    --> tr-f\n", out)
        out = self.trace("tr-g: func [x] [x + 1]\ntr-g (trace on 1)\ntrace off\n")
        self.assertIn("2 : 1\n2 : 1\n", out)
        self.assertNotIn("--> +", out)

    def test_append_and_arithmetic_steps_show_their_calls(self):
        # A step that calls APPEND, or remainder as an assignment's right
        # side, is shown with its call, though it is done without frames
        # when untraced.
        out = self.trace(
            "tr-items: copy []\ntr-value: 10\ntrace on\n"
            "if true [append tr-items tr-value]\n"
            "tr-r: remainder tr-value 7\ntrace off\n")
        self.assertIn(
            "    --> if\n"
            "    0 : append : ACTION! [series value /part /only /dup /line]\n"
            "        --> append\n"
            "        <-- append == [10]\n"
            "    <-- if == [10]\n"
            "11 : tr-r:\n"
            "    --> remainder\n"
            "    <-- remainder == 3\n", out)

    def test_call_in_a_group_of_operators_shows_its_frames(self):
        # square-root inside a group on the right of a lone `/` is shown
        # with the operators' frames, though untraced all of it is
        # computed without frames.
        out = self.trace(
            "tr-d: 2.25\ntrace on\ntr-x: 1.5 / (tr-d * square-root tr-d)\n"
            "trace off\n")
        self.assertIn(
            "5 : tr-x:\n"
            "                --> square-root\n"
            "                <-- square-root == 1.5\n"
            "            --> *\n"
            "            <-- * == 3.375\n"
            "    --> [anonymous]\n"
            "    <-- [anonymous] == 0.4444444444444444\n", out)

    def test_throws(self):
        # A throw through traced actions shows on each exit line, and the
        # CATCH gets its value and label as if nothing had looked at it.
        out = self.trace(
            "tr-thrower: func [v] [throw v]\n"
            "tr-named: func [v] [throw/name v 'tr-label]\n"
            "trace 3\n"
            "tr-caught: catch [tr-thrower 7]\n"
            "tr-named-caught: catch/name [tr-named 8] 'tr-label\n"
            "trace off\n"
            "print [tr-caught mold tr-named-caught]\n")
        self.assertEqual(out, (
            "11 : tr-caught:\n"
            "    --> catch\n"
            "    0 : tr-thrower : ACTION! [v]\n"
            "        --> tr-thrower\n"
            "        0 : throw : ACTION! [value /name]\n"
            "        <-- tr-thrower == throw 7\n"
            "    <-- catch == 7\n"
            "14 : tr-named-caught:\n"
            "    --> catch\n"
            "    0 : tr-named : ACTION! [v]\n"
            "        --> tr-named\n"
            "        0 : throw/name\n"
            "        <-- tr-named == throw 8 , label tr-label\n"
            "    <-- catch == [tr-label 8]\n"
            "18 : trace : ACTION! [mode /function]\n"
            "    --> trace\n"
            "7 [tr-label 8]\n"))

    def test_parse(self):
        out = self.trace(
            "trace 1\n"
            "parse \"ab\" [\"a\" \"b\"]\n"
            "trace 0\n")
        self.assertEqual(out, (
            "3 : parse : ACTION! [input rules /case]\n"
            "Parse match : \"a\"\n"
            "Parse input: \"ab\"\n"
            "Parse match : \"b\"\n"
            "Parse input: \"b\"\n"
            "6 : trace : ACTION! [mode /function]\n"))

    def test_deep_recursion_indents_at_most_ten_levels(self):
        out = self.trace(
            "tr-deep: func [n] [if n > 0 [tr-deep n - 1]]\n"
            "trace on\n"
            "tr-deep 20\n"
            "trace off\n")
        indents = [len(line) - len(line.lstrip(" ")) for line in out.splitlines()]
        self.assertEqual(max(indents), 40)
        self.assertEqual(
            out.count("<-- - == 0\n"), 1, "the innermost call is traced too")

    def test_console_goes_on_tracing_after_an_error(self):
        # The failure unwinds through the hooks to the console, which reads
        # the next line: it is traced as well.
        out, status = run([], "trace 1\n1 / 0\n2 + 2\ntrace off\n3 + 3\n")
        self.assertEqual(status, 0, out)
        self.assertIn(">> 0 : 1\n", out)
        self.assertIn("** Math Error: attempt to divide by zero\n", out)
        self.assertIn(">> 0 : 2\n== 4\n", out)
        self.assertIn(">> == 6\n", out)

    def test_command_line_option(self):
        out, status = run(["--trace", "--do", "print 1 + 2"])
        self.assertEqual(status, 0, out)
        lines = out.splitlines()
        self.assertTrue(
            any(re.fullmatch(r" *\d+ : print : ACTION! \[line\]", l) for l in lines), out)
        self.assertTrue(any(re.fullmatch(r" *<-- \+ == 3", l) for l in lines), out)


class Callgrind(unittest.TestCase):
    def test_outside_valgrind(self):
        out, status = run(["--do", "callgrind on"])
        self.assertEqual(status, 1, out)
        self.assertTrue(
            "** Error: CALLGRIND needs the program to run under valgrind --tool=callgrind\n" in out
            or "** Error: This executable wasn't compiled with INCLUDE_CALLGRIND_NATIVE\n" in out,
            out)

    @unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
    @unittest.skipIf(os.environ.get("OXL_CONFIG") == "asan",
                     "valgrind cannot run a program built with AddressSanitizer")
    def test_instruments_between_on_and_off(self):
        with tempfile.TemporaryDirectory() as d:
            counts = os.path.join(d, "callgrind.out")
            p = subprocess.run(
                ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                 "--callgrind-out-file=" + counts, OXLAN, "--do",
                 "callgrind on loop 1000 [1 + 1] callgrind off print {ok}"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            out = p.stdout.decode()
            if "INCLUDE_CALLGRIND_NATIVE" in out:
                self.skipTest("built without <valgrind/callgrind.h>")
            self.assertEqual((p.returncode, out), (0, "ok\n"))
            collected = re.search(r"Collected : (\d+)", p.stderr.decode())
            self.assertIsNotNone(collected, p.stderr.decode())
            self.assertGreater(int(collected.group(1)), 0)


if __name__ == "__main__":
    unittest.main()
