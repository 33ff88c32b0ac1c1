"""The benchmark runner checks every output against its table: a wrong
line, a failing interpreter or one that hangs makes it exit non-zero."""

import os
import subprocess
import sys
import tempfile
import unittest

import pins

TOOLS = os.path.dirname(os.path.abspath(pins.__file__))
BENCH = os.path.join(TOOLS, 'bench')

# A stand-in interpreter: quiet when asked to do nothing (the start-up
# runs), otherwise it behaves as its body says for the program it is given.
FAKE = '''#!/bin/sh
case "$1" in --do|-c|-e) exit 0 ;; esac
%s
'''


class BenchRunnerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.good = self.fake('good', 'echo 6765')

    def fake(self, name, body):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w') as f:
            f.write(FAKE % body)
        os.chmod(path, 0o755)
        return path

    def bench(self, oxlan, *extra):
        return subprocess.run(
            [sys.executable, BENCH, '--quick', '--only', 'fib', '--oxlan', oxlan,
             '--python', self.good, '--lua', self.good] + list(extra),
            capture_output=True, text=True, timeout=120)

    def test_right_output_passes(self):
        done = self.bench(self.good)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn('all results correct', done.stdout)

    def test_faults_fail(self):
        cases = [
            ('wrong', 'echo 6766', 'FAILED: fib in oxlan: wrong output'),
            ('extra', 'echo 6765; echo 1', 'FAILED: fib in oxlan: wrong output'),
            ('status', 'echo 6765; exit 3', 'FAILED: fib in oxlan: exit status 3'),
            ('hangs', 'exec sleep 30', 'FAILED: fib in oxlan: stopped after 1 s'),
        ]
        for name, body, message in cases:
            with self.subTest(name):
                done = self.bench(self.fake(name, body), '--timeout', '1')
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(message, done.stdout)

    def test_unknown_program_is_refused(self):
        done = subprocess.run(
            [sys.executable, BENCH, '--quick', '--only', 'no-such', '--oxlan', self.good],
            capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn('no such program: no-such', done.stderr)


if __name__ == '__main__':
    unittest.main()
