#!/usr/bin/env python3
"""Generates the kind constants from the boot block's datatype list."""
import argparse, os, re, sys

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--boot', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('carriers', nargs='*')
    a = ap.parse_args()
    text = open(os.path.join(a.boot, 'types.oxl'), encoding='utf-8').read()
    text = re.sub(r';[^\n]*', '', text)
    types = text.split()
    os.makedirs(a.out, exist_ok=True)
    lines = ['// generated from src/boot/types.oxl', '#pragma once', '#include <cstdint>',
             'enum Oxl_Kind : uint8_t {', '    OXL_0_END = 0,', '    OXL_0 = 0,', '    OXL_NULLED = 1,']
    for i, t in enumerate(types):
        lines.append('    OXL_%s = %d,' % (t[:-1].upper().replace('-', '_'), i + 2))
    lines.append('    OXL_MAX = %d' % (len(types) + 2))
    lines.append('};')
    with open(os.path.join(a.out, 'tmp-kinds.hpp'), 'w') as f:
        f.write('\n'.join(lines) + '\n')

if __name__ == '__main__':
    sys.exit(main())
