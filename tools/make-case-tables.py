#!/usr/bin/env python3
"""Writes src/core/s-case-tables.inc, the case mappings of the interpreter.

Run by hand when the Unicode data changes, never by the build:

    tools/make-case-tables.py [--unicode /usr/share/unicode] [--out FILE]

The inputs are UnicodeData.txt and CaseFolding.txt of the Unicode Character
Database (Debian's unicode-data package installs them in /usr/share/unicode).
The output is committed; the build reads only that.

Three lists of (from, to) pairs are written, each in ascending order of
`from` and ended by a {0, 0} pair:

- upper: the simple uppercase mapping (UnicodeData field 12), for UPPERCASE;
- lower: the simple lowercase mapping (UnicodeData field 13), for LOWERCASE;
- fold:  the simple case folding (CaseFolding statuses C and S), for every
         caseless comparison and for the hash of word spellings.

Only codepoints below 0x2E00 have case in the interpreter, so a pair is kept
only when both of its codepoints are below that bound: a codepoint at or above
it maps to itself in every table, and no mapping leads into that range.
"""
import argparse
import os
import sys

BOUND = 0x2E00


def read_unicode_data(path):
    upper, lower = {}, {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            if fields[12]:
                upper[cp] = int(fields[12], 16)
            if fields[13]:
                lower[cp] = int(fields[13], 16)
    return upper, lower


def read_case_folding(path):
    fold = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(';')[:3]]
            if status not in ('C', 'S'):
                continue
            fold[int(code, 16)] = int(mapping, 16)
    return fold


def version_of(path):
    with open(path, encoding='utf-8') as f:
        first = f.readline().strip()
    # "# CaseFolding-15.0.0.txt"
    name = first.lstrip('# ').strip()
    if name.startswith('CaseFolding-') and name.endswith('.txt'):
        return name[len('CaseFolding-'):-len('.txt')]
    return 'unknown'


def pairs_within_bound(mapping):
    return sorted((f, t) for f, t in mapping.items()
                  if f < BOUND and t < BOUND and f != t)


def emit(out, name, pairs):
    out.append('static const Case_Pair %s[] = {' % name)
    for i in range(0, len(pairs), 4):
        row = ', '.join('{0x%04X, 0x%04X}' % p for p in pairs[i:i + 4])
        out.append('    ' + row + ',')
    out.append('    {0, 0}')
    out.append('};')
    out.append('')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--unicode', default='/usr/share/unicode')
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--out', default=os.path.join(here, '..', 'src', 'core',
                                                  's-case-tables.inc'))
    a = ap.parse_args()

    data = os.path.join(a.unicode, 'UnicodeData.txt')
    folding = os.path.join(a.unicode, 'CaseFolding.txt')
    upper, lower = read_unicode_data(data)
    fold = read_case_folding(folding)

    out = [
        '// GENERATED FILE: DO NOT EDIT BY HAND.',
        '// Written by tools/make-case-tables.py from UnicodeData.txt and',
        '// CaseFolding.txt (Unicode %s).  Rerun the script to change it.' %
        version_of(folding),
        '//',
        '// (from, to) pairs for codepoints below 0x%04X, ascending by from,' % BOUND,
        '// each list ended by {0, 0}: simple uppercase, simple lowercase and',
        '// simple case folding (statuses C and S).',
        '',
    ]
    emit(out, 'Upper_Case_Pairs', pairs_within_bound(upper))
    emit(out, 'Lower_Case_Pairs', pairs_within_bound(lower))
    emit(out, 'Fold_Case_Pairs', pairs_within_bound(fold))

    with open(a.out, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
