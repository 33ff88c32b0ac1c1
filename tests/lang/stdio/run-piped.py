#!/usr/bin/env python3
"""Runs the standard I/O tables with a pipe on standard input and checks
both that every case held and every byte the run wrote to standard output.

    run-piped.py RUNNER... TABLE-DIR
    run-piped.py --terminal RUNNER... TABLE-DIR

RUNNER... is the command that runs tables, given the table files after it:
oxl-lang-runner, or the program and run-table.oxl.

With --terminal, tty.oxl runs with standard input and output on a
pseudo-terminal instead.

Each scenario's input is written into the pipe, and the pipe's writing end
closed, before the runner starts, so the runner finds the whole input
waiting (what one read of a pipe gives is then known) and then its end.
"""

import os
import pty
import re
import subprocess
import sys


def long_text():
    return 'a' * 1019 + '\u20ac' + '\u00e9\u20ac\U0001d11ex' * 300


# (tables run together, the input, what each table writes) -- each table's
# writes are followed by the runner's report of it.
SCENARIOS = [
    (
        ['lines.oxl'],
        b'alpha\nbeta\r\ngamma\n\nAnn\nplain\nmaybe\nYES\nstop\nok\n12x\n42\n'
        b'last line without newline',
        [b'Name? Sure? Sure? Go? Really? Number: Number: More? Again? '],
    ),
    (
        ['first.oxl', 'output.oxl'],
        b'one\ntwo\nthree',
        [
            b'first\n',
            b'ab\nc\n'
            + b'\x00\xff\x0aA'
            + b'A\n'
            + long_text().encode('utf-8') + b'\n',
        ],
    ),
    (
        ['longline.oxl'],
        b'y' * 40000 + b'\nshort\n',
        [b''],
    ),
    (
        ['chunks.oxl'],
        b'x' * 40000,
        [b''],
    ),
]


def first_difference(a, b):
    n = 0
    while n < len(a) and n < len(b) and a[n] == b[n]:
        n += 1
    return n


def run(runner, tables, stdin_bytes):
    r, w = os.pipe()
    try:
        # The whole input fits in the pipe (64 KiB on Linux).
        view = memoryview(stdin_bytes)
        while view:
            n = os.write(w, view)
            view = view[n:]
        os.close(w)
        w = -1
        proc = subprocess.run(runner + tables, stdin=r, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(r)
        if w != -1:
            os.close(w)
    return proc


def run_on_terminal(runner, table, typed):
    """Runs the table with standard input and output on a pseudo-terminal
    on which `typed` was typed; what the terminal showed."""
    master, slave = pty.openpty()
    os.write(master, typed)  # echoed at once, read a line at a time
    # A session of its own: the terminal never becomes anybody's
    # controlling terminal, so closing it signals no one.
    proc = subprocess.Popen(runner + [table], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, start_new_session=True)
    os.close(slave)
    shown = b''
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the runner closed its end
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    proc.wait(timeout=120)
    return proc.returncode, shown, proc.stderr.read()


def terminal_check(runner, table_dir):
    # On a terminal: the bytes are shown raw (the terminal turns LF into
    # CR LF), the typed line is read.
    table = os.path.join(table_dir, 'tty.oxl')
    status, shown, err = run_on_terminal(runner, table, b'typed\n')
    ok = status == 0 and b'<A\xff\r\nB>' in shown and b' cases, 0 failed' in shown
    print('tty.oxl on a terminal: exit %d, %s' % (status, 'ok' if ok else 'WRONG OUTPUT'))
    if not ok:
        print('  shown: %r' % shown[:2000])
        print('  standard error: %r' % err[:2000])
    return 0 if ok else 1


def main():
    if sys.argv[1] == '--terminal':
        return terminal_check(sys.argv[2:-1], sys.argv[-1])
    runner, table_dir = sys.argv[1:-1], sys.argv[-1]
    failed = 0
    for names, stdin_bytes, writes in SCENARIOS:
        tables = [os.path.join(table_dir, name) for name in names]
        proc = run(runner, tables, stdin_bytes)
        pattern = b''
        for table, written in zip(tables, writes):
            pattern += re.escape(written + table.encode('utf-8')) \
                + rb': [0-9]+ cases, 0 failed\n'
        out = proc.stdout
        if os.environ.get('K7_RECYCLE_TORTURE', '0') != '0':
            # The warning the interpreter prints first under torture.
            while out.startswith(b'**'):
                out = out[out.index(b'\n') + 1:]
        ok = proc.returncode == 0 and re.fullmatch(pattern, out, re.S)
        print('%s: exit %d, %s' % (' '.join(names), proc.returncode,
                                   'ok' if ok else 'WRONG OUTPUT'))
        if not ok:
            failed += 1
            expected = b''.join(written + table.encode('utf-8') + b': N cases, 0 failed\n'
                                for table, written in zip(tables, writes))
            n = first_difference(expected, out)
            print('  standard output differs from byte %d:' % n)
            print('    expected: %r' % expected[max(0, n - 40):n + 200])
            print('    got:      %r' % out[max(0, n - 40):n + 200])
            print('  standard error: %r' % proc.stderr[:2000])

    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
