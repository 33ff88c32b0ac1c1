#!/usr/bin/env python3
"""Runs the PARSE benchmark next to the same text job done with Python's re.

    python3 tests/bench/run-parse-bench.py [BUILD-DIR] [MEGABYTES]

BUILD-DIR is a release build tree with oxl-parse-bench built in it
(default build/release; `cmake --build build/release --target
oxl-parse-bench`).  The text is generated here, deterministically: words,
numbers and separators, MEGABYTES of it (default 4).  The text job counts
the words (runs of letters) and numbers (runs of digits); both sides print
their counts, which must agree, and the best of five timed runs.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPEAT = 5


def make_text(megabytes):
    seed = 12345
    letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'
    seps = [' ', ', ', '\n', '. ', ' - ', ';']
    out = []
    size = 0
    target = megabytes * 1000 * 1000
    while size < target:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        r = seed >> 8
        if r % 3 == 0:
            tok = str(r % 1000000)
        else:
            n = 1 + r % 9
            tok = ''.join(letters[(r >> (i * 3)) % 52] for i in range(n))
        tok += seps[(r >> 5) % len(seps)]
        out.append(tok)
        size += len(tok)
    return ''.join(out)


def re_job(text):
    words = len(re.findall(r'[A-Za-z]+', text))
    numbers = len(re.findall(r'[0-9]+', text))
    return [words, numbers]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build/release'
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    exe = os.path.join(build, 'tests', 'bench', 'oxl-parse-bench')
    if not os.path.exists(exe):
        sys.exit('%s not found: cmake --build %s --target oxl-parse-bench' % (exe, build))

    text = make_text(megabytes)
    best = None
    for _ in range(REPEAT + 1):
        t0 = time.perf_counter()
        result = re_job(text)
        ms = (time.perf_counter() - t0) * 1000
        best = ms if best is None else min(best, ms)
    print('text: %d bytes' % len(text))
    print('python re text-job: %.1f ms %s' % (best, result))

    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:
        f.write(text)
        path = f.name
    try:
        out = subprocess.run([exe, os.path.join(HERE, 'parse-bench.oxl'), path],
                             check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    for line in out.splitlines():
        print('oxlan PARSE ' + line)


if __name__ == '__main__':
    main()
