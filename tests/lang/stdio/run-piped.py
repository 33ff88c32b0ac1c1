#!/usr/bin/env python3
"""Runs the standard I/O tables with a pipe on standard input and checks
both that every case held and every byte the run wrote to standard output.

    run-piped.py RUNNER TABLE-DIR

Each scenario's input is written into the pipe, and the pipe's writing end
closed, before the runner starts, so the runner finds the whole input
waiting (what one read of a pipe gives is then known) and then its end.
"""

import os
import re
import subprocess
import sys


def long_text():
    return 'a' * 1019 + '\u20ac' + '\u00e9\u20ac\U0001d11ex' * 300


SCENARIOS = [
    (
        'lines.oxl',
        b'alpha\nbeta\r\ngamma\nAnn\nmaybe\nYES\nstop\n12x\n42\nlast line without newline',
        b'Name? Sure? Sure? Go? Number: Number: More? ',
    ),
    (
        'output.oxl',
        b'one\ntwo\nthree',
        b'ab\nc\n'
        + b'<!!! Request to MOLD or FORM a NULL !!!\n>\n'
        + b'\x00\xff\x0aA'
        + b'A\n'
        + long_text().encode('utf-8') + b'\n',
    ),
    (
        'chunks.oxl',
        b'x' * 40000,
        b'',
    ),
]


def run(runner, table, stdin_bytes):
    r, w = os.pipe()
    try:
        # The whole input fits in the pipe (64 KiB on Linux).
        view = memoryview(stdin_bytes)
        while view:
            n = os.write(w, view)
            view = view[n:]
        os.close(w)
        w = -1
        proc = subprocess.run([runner, table], stdin=r, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(r)
        if w != -1:
            os.close(w)
    return proc


def main():
    runner, table_dir = sys.argv[1], sys.argv[2]
    failed = 0
    for name, stdin_bytes, expected_writes in SCENARIOS:
        table = os.path.join(table_dir, name)
        proc = run(runner, table, stdin_bytes)
        # The runner's own line (written with the C library) comes last.
        summary = re.compile(re.escape(expected_writes + table.encode('utf-8'))
                             + rb': [0-9]+ cases, 0 failed\n\Z', re.S)
        ok = proc.returncode == 0 and summary.match(proc.stdout) is not None
        print('%s: exit %d, %s' % (name, proc.returncode,
                                   'ok' if ok else 'WRONG OUTPUT'))
        if not ok:
            failed += 1
            print('  expected standard output: %r' % (expected_writes + b'... cases, 0 failed\n'))
            print('  standard output:          %r' % proc.stdout)
            print('  standard error:           %r' % proc.stderr)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
