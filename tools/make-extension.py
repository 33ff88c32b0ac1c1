#!/usr/bin/env python3
"""Builds the collation of one extension: its module script and native
specs, compressed, its native table and its collate function.

    make-extension.py --name NAME --script MODULE.oxl --out FILE.cpp
                      [--loadable] SOURCE.cpp ...

Native markers.  An extension native carries its spec in the comment block
right above its DECLARE_EXT_NATIVE line, in one of the entry forms of the
boot block's natives, optionally preceded by the word `export`:

    //
    //  export name: native [spec]
    //  name: enfix native [spec]
    //  name: native/body [spec] [body]
    //
    DECLARE_EXT_NATIVE(NAME, c_name)

DECLARE_EXT_NATIVE must start its line, its first argument must be the
extension's --name, and c_name the C name of the entry's word (as for the
core's natives).  The natives are numbered in the order the sources are
given and, within a source, in the order of the markers.

Output: one C++ file holding the gzip-compressed script, the
gzip-compressed specs text (the entries, `export` kept, one after another),
the native table, for an extension built into the program the same script
and specs as plain text (Plain_Texts_Extension_NAME), and the collate
function: `OXLVAL *Collate_Extension_NAME()`
for an extension built into the program, or with --loadable the exported
`QX_Collate` that a shared library offers.  Beside it, FILE-params.hpp
holds INCLUDE_PARAMS_OF_NAME for each native (see sys-frame.hpp), which the
extension's sources include to read their arguments by name.

The script must read as source and begin with a header (the word OXLAN
and a block).  Any fault stops the build with a message naming it.
"""

import argparse
import gzip
import importlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boot_reader as R  # noqa: E402

# The boot generator owns the entry forms and the C names of natives.
B = importlib.import_module('make-boot')


class ExtensionError(Exception):
    pass


def fail(message):
    raise ExtensionError(message)


_C_IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*\Z')
_DECLARE = re.compile(
    r'DECLARE_EXT_NATIVE\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*,\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)')


def read_entry(loc, comment):
    """The one entry of a marker comment -> (name, entry text, exported)."""
    try:
        src = B.parse_source(loc, comment)
    except B.BootError as e:
        fail('%s: the spec comment above DECLARE_EXT_NATIVE does not read: %s' % (loc, e))
    values = src.values
    exported = bool(values) and B.is_word(values[0], 'word', 'export')
    if exported:
        values = values[1:]
    if not values:
        fail('%s: DECLARE_EXT_NATIVE has no native entry in the comment above it' % loc)
    try:
        entries = B.read_native_entries(B.Source(loc, comment, values))
    except B.BootError as e:
        fail(str(e))
    if len(entries) != 1:
        fail('%s: the comment above DECLARE_EXT_NATIVE must hold exactly one native entry'
             % loc)
    name, text, _ = entries[0]
    return name, ('export ' + text) if exported else text, exported


def scan_markers(ext_name, paths):
    """-> [(name, entry text, c name, 'file:line')] in source order."""
    found = []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        for n, line in enumerate(lines):
            m = _DECLARE.match(line)
            if not m:
                if line.startswith('DECLARE_EXT_NATIVE'):
                    fail('%s:%d: DECLARE_EXT_NATIVE(ext, c_name) does not read'
                         % (path, n + 1))
                continue
            loc = '%s:%d' % (path, n + 1)
            if m.group(1) != ext_name:
                fail('%s: native of extension %s in the sources of extension %s'
                     % (loc, m.group(1), ext_name))
            k = n
            while k > 0 and lines[k - 1].lstrip().startswith('//'):
                k -= 1
            comment = '\n'.join(l.lstrip()[2:] for l in lines[k:n])
            name, text, _ = read_entry(loc, comment)
            try:
                c = B.c_name(name)
            except B.BootError as e:
                fail('%s: %s' % (loc, e))
            if c != m.group(2):
                fail('%s: native %s must be declared as DECLARE_EXT_NATIVE(%s, %s), not (%s)'
                     % (loc, name, ext_name, c, m.group(2)))
            found.append((name, text, c, loc))
    if not found:
        fail('extension %s has no natives' % ext_name)
    seen = {}
    for name, _, _, loc in found:
        if name in seen:
            fail('%s: native %s is also declared at %s' % (loc, name, seen[name]))
        seen[name] = loc
    return found


def read_script(path):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    try:
        values = R.read(text)
    except R.ReadError as e:
        fail('%s: %s' % (path, e))
    if not (len(values) >= 2 and isinstance(values[0], R.Word) and values[0].kind == 'word'
            and values[0].spelling.upper() == 'OXLAN' and isinstance(values[1], R.Block)
            and not values[1].kind):
        fail('%s: a module script begins with its header (OXLAN [...])' % path)
    return text


def c_bytes(name, data):
    out = ['static const unsigned char %s[%d] = {\n' % (name, len(data))]
    for i in range(0, len(data), 16):
        out.append('    ' + ' '.join('%d,' % b for b in data[i:i + 16]) + '\n')
    out.append('};\n')
    return ''.join(out)


def generate(ext_name, script_text, natives, loadable):
    script_gz = gzip.compress(script_text.encode('utf-8'), mtime=0)
    specs_text = '\n'.join(text for _, text, _, _ in natives) + '\n'
    specs_gz = gzip.compress(specs_text.encode('utf-8'), mtime=0)

    out = ['// Generated by tools/make-extension.py: do not edit.\n',
           '// The collation of the extension %s.\n\n' % ext_name,
           '#include "sys-ext-collate.hpp"\n\n']
    for name, _, c, _ in natives:
        out.append('DECLARE_EXT_NATIVE(%s, %s);  // %s\n' % (ext_name, c, name))
    out.append('\n')
    out.append(c_bytes('Script_Gz', script_gz))
    out.append('\n')
    out.append(c_bytes('Specs_Gz', specs_gz))
    out.append('\nstatic const OXL_EXT_NATIVE Natives[%d] = {\n' % len(natives))
    for i, (_, _, c, _) in enumerate(natives):
        out.append('    N_%s_%s,  // %d\n' % (ext_name, c, i))
    out.append('};\n\n')
    if not loadable:
        # The plain texts beside the compressed ones: the loader of a
        # built-in collation scans these instead of inflating its handles.
        out.append(c_bytes('Script_Text', script_text.encode('utf-8') + b'\0'))
        out.append('\n')
        out.append(c_bytes('Specs_Text', specs_text.encode('utf-8') + b'\0'))
        out.append('\nextern const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_%s;\n'
                   'const OXL_EXT_PLAIN_TEXTS Plain_Texts_Extension_%s = {\n'
                   '    Script_Gz, Script_Text, sizeof Script_Text - 1,\n'
                   '    Specs_Gz, Specs_Text, sizeof Specs_Text - 1\n'
                   '};\n\n' % (ext_name, ext_name))
    if loadable:
        out.append('extern "C" OXL_API OXLVAL *QX_Collate(void);\n\n'
                   'extern "C" OXLVAL *QX_Collate(void)\n')
    else:
        out.append('OXLVAL *Collate_Extension_%s(void);\n\n' % ext_name)
        out.append('OXLVAL *Collate_Extension_%s(void)\n' % ext_name)
    out.append('{\n    return oxlCollateExtension_internal(\n'
               '        Script_Gz, sizeof Script_Gz, Specs_Gz, sizeof Specs_Gz,\n'
               '        Natives, %d);\n}\n' % len(natives))
    return ''.join(out)


def run(ext_name, script_path, out_path, sources, loadable):
    if not _C_IDENT.match(ext_name) or '__' in ext_name:
        fail('extension name %r is not a C identifier' % ext_name)
    script = read_script(script_path)
    natives = scan_markers(ext_name, sources)
    text = generate(ext_name, script, natives, loadable)
    params = B.params_header([(name, B.entry_slots(name, spec))
                              for name, spec, _, _ in natives], False,
                              '// Generated by tools/make-extension.py: do not edit.\n')
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with open(out_path, 'w', encoding='utf-8') as f:
        f.write(text)
    with open(params_path(out_path), 'w', encoding='utf-8') as f:
        f.write(params)


def params_path(out_path):
    """The header of the natives' INCLUDE_PARAMS_OF_NAME, beside the
    collation: tmp-ext-NAME.cpp gives tmp-ext-NAME-params.hpp."""
    return os.path.splitext(out_path)[0] + '-params.hpp'


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--name', required=True, help='the C name of the extension')
    p.add_argument('--script', required=True, help='the module script')
    p.add_argument('--out', required=True, help='the C++ file to write')
    p.add_argument('--loadable', action='store_true',
                   help='export the collate function as QX_Collate')
    p.add_argument('sources', nargs='+', help='the C++ files holding the natives')
    args = p.parse_args(argv)
    try:
        run(args.name, args.script, args.out, args.sources, args.loadable)
    except ExtensionError as e:
        sys.stderr.write('make-extension: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
