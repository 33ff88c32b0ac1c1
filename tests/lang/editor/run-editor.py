#!/usr/bin/env python3
"""Types lines into the line editor through a pseudo-terminal.

    run-editor.py RUNNER... TABLE-DIR

RUNNER... is the command that runs a table given after it: oxl-lang-runner,
or the program and run-table.oxl.

edit.oxl reads one line after each of its prompts P1> P2> ...; the keys of
each line are typed once its prompt shows.  The terminal's modes must be
raw while a line is read and the same as before once the runner is gone,
also when a signal ended it (sigterm.oxl).

The runner starts in a session of its own, so the pseudo-terminal never
becomes anybody's controlling terminal: nothing here can touch the
terminal of whoever runs the test.
"""

import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

LEFT, RIGHT, UP, DOWN = b'\x1b[D', b'\x1b[C', b'\x1b[A', b'\x1b[B'
ESC = b'\x1b'

# The keys typed for each prompt of edit.oxl, in order.
LINES = [
    b'abc' + LEFT + LEFT + b'X\r',
    # Home and End in their CSI, SS3 and numbered forms
    b'bc\x1b[Ha\x1b[Fd\x1bOH0\x1bOFe\x1b[1~<\x1b[4~>\x1b[7~[\x1b[8~]\r',
    # Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F
    b'xy\x011\x052\x023\x064\r',
    # DEL and BS both erase; Ctrl-D at the end of the line does nothing
    b'abcd\x7f\x08Z\x04\r',
    # Delete and Ctrl-D in the line delete the character under the cursor
    b'wxyz\x01\x1b[3~\x04\n',
    # characters of two, three and four bytes
    'a\u00e9\u20ac\U0001d11eb'.encode() + LEFT + LEFT + b'\x7f'
    + '\u00fc'.encode() + b'\x1b[3~\r',
    UP * 5 + DOWN + b'\r',
    UP + UP + b'\x7f!\r',
    UP * 3 + DOWN * 3 + b'new\r',
    None,  # ESC: typed apart, see below
    b'after\r',
    UP + b'\r',
    b'ab\tZ\r',
    b'\x04',
    b'bye\r',
]


class Terminal:
    def __init__(self, runner, table):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            runner + [table], stdin=self.slave, stdout=self.slave,
            stderr=subprocess.PIPE, start_new_session=True)
        self.shown = b''

    def read_some(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b''
            self.shown += chunk
            return bool(chunk)
        return False

    def wait_for(self, text, seconds=30):
        deadline = time.monotonic() + seconds
        while text not in self.shown:
            if time.monotonic() > deadline:
                raise TimeoutError('never shown: %r' % text)
            self.read_some(0.1)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, seconds=60):
        deadline = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.read_some(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        while self.read_some(0.05):
            pass
        after = termios.tcgetattr(self.slave)
        err = self.proc.stderr.read()
        os.close(self.master)
        os.close(self.slave)
        return self.proc.returncode, after, err


def raw_mode(attrs):
    lflag = attrs[3]
    return not (lflag & termios.ICANON) and not (lflag & termios.ECHO)


def check_editing(runner, table_dir):
    term = Terminal(runner, os.path.join(table_dir, 'edit.oxl'))
    failures = []
    try:
        for n, keys in enumerate(LINES, 1):
            term.wait_for(b'P%d> ' % n)
            if n == 1 and not raw_mode(termios.tcgetattr(term.slave)):
                failures.append('the terminal is not in raw mode at the prompt')
            if keys is None:  # a lone ESC, told apart by the pause after it
                term.type(b'junk')
                time.sleep(0.2)
                term.type(ESC)
                time.sleep(0.3)
            else:
                term.type(keys)
    except TimeoutError as e:
        failures.append(str(e))
    status, after, err = term.finish()
    if status != 0 or b'edit.oxl: 15 cases, 0 failed' not in term.shown:
        failures.append('exit %d' % status)
    if after != term.before:
        failures.append('modes after exit differ: %r, before %r' % (after, term.before))
    report('edit.oxl', failures, term, err)
    return len(failures)


def check_signal(runner, table_dir):
    term = Terminal(runner, os.path.join(table_dir, 'sigterm.oxl'))
    failures = []
    try:
        term.wait_for(b'W> ')
        time.sleep(0.1)
        if not raw_mode(termios.tcgetattr(term.slave)):
            failures.append('the terminal is not in raw mode at the prompt')
        term.proc.send_signal(signal.SIGTERM)
    except TimeoutError as e:
        failures.append(str(e))
    status, after, err = term.finish()
    if status == 0:
        failures.append('exit 0 after SIGTERM')
    if after != term.before:
        failures.append('modes after SIGTERM differ: %r, before %r' % (after, term.before))
    report('sigterm.oxl', failures, term, err)
    return len(failures)


def report(name, failures, term, err):
    print('%s: %s' % (name, 'ok' if not failures else 'FAILED'))
    for f in failures:
        print('  ' + f)
    if failures:
        print('  shown: %r' % term.shown[-3000:])
        print('  standard error: %r' % err[:2000])


def main():
    runner, table_dir = sys.argv[1:-1], sys.argv[-1]
    failed = check_editing(runner, table_dir) + check_signal(runner, table_dir)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
