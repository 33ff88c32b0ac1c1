#!/usr/bin/env python3
"""Builds the boot block and the C++ tables derived from its sources.

    make-boot.py --boot src/boot --out build/<cfg>/gen  FILE.cpp ...

Sources (in --boot):
  types.oxl         the kinds in order: a type word (or _ for the end marker
                    and null) and its description text per kind
  words.oxl         the word list; #datatypes, #generics and #errors stand
                    for the words taken from types.oxl, generics.oxl and
                    errors.oxl
  native-order.oxl  the native names in the order of the native table
  natives.oxl       specs of the natives that have no C++ marker (below)
  generics.oxl      `name: generic [spec]` entries, then _
  errors.oxl        the error catalog
  sysobj.oxl        the system object spec, then _
  base.oxl, sys.oxl, mezz.oxl  the boot scripts (base and sys end in _)
Any of these may begin with a header (the word OXLAN and a block), which is
left out of the boot block.

Native markers.  A native written in C++ carries its spec in the comment
block right above its DECLARE_NATIVE line, in one of the three entry forms
of the natives section:

    //
    //  name: native [spec]
    //  name: enfix native [spec]
    //  name: native/body [spec] [body]
    //
    DECLARE_NATIVE(c_name)

DECLARE_NATIVE must start its line.  The comment lines are the `//` lines
directly above it; with `//` taken off they must hold exactly that one
entry, and c_name must be the C name of the entry's word (see c_name()).
Each native of native-order.oxl must have exactly one spec: a marker in the
C++ files named on the command line, or an entry of natives.oxl.  A native
with only a natives.oxl entry gets a generated function that stops with
"native NAME is not built yet".

Outputs (in --out): tmp-kinds.hpp, tmp-symbols.hpp, tmp-errfuncs.hpp,
tmp-errfuncs.cpp (the error constructors' bodies, for the error system to
compile once it exists), tmp-sysobj.hpp, tmp-boot-block.cpp and
tmp-native-table.cpp.

Every number that other code relies on is listed in pins.py and checked
here; any failed check stops the build with a message naming the problem.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boot_reader as R  # noqa: E402
import pins  # noqa: E402


class BootError(Exception):
    pass


def fail(message):
    raise BootError(message)


# ---------------------------------------------------------------------------
# Names

# Words whose characters do not make a sensible C identifier.
SYM_EXPLICIT = {
    '|': 'BAR',
    '...': 'ELLIPSIS',
    '~~': 'TILDE_TILDE',
    '??': 'QQ',
    '--anonymous--': 'ANONYMOUS',
    '--optimized-out--': 'OPTIMIZED_OUT',
}

_SYM_CHARS = {'-': '_', '?': '_Q', '!': '_X', '*': '_P', '+': '_PLUS',
              '.': '_DOT', '~': '_TILDE', '=': '_EQ', '<': '_LT', '>': '_GT'}


def sym_name(word):
    """The C name of a word's symbol: SYM_ and the word in capitals, with
    - as _, ? as _Q, ! as _X, * as _P (blank! is SYM_BLANK_X, set? is
    SYM_SET_Q); the words of SYM_EXPLICIT have names of their own.  The
    word list holds no two case variants, so capitals lose nothing; the
    generator checks that no two words end up with one name."""
    if word in SYM_EXPLICIT:
        return 'SYM_' + SYM_EXPLICIT[word]
    out = []
    for ch in word:
        if ch.isascii() and ch.isalnum():
            out.append(ch.upper())
        elif ch in _SYM_CHARS:
            out.append(_SYM_CHARS[ch])
        else:
            fail('word %r has no C name for its symbol: add it to SYM_EXPLICIT' % word)
    name = ''.join(out)
    if name.startswith('_') or '__' in name or name.endswith('_'):
        fail('word %r would give the C name SYM_%s: add it to SYM_EXPLICIT' % (word, name))
    return 'SYM_' + name


_C_CHARS = {'-': '_', '?': '_q', '!': '_x', '*': '_p', '+': '_plus', '=': '_eq',
            '<': '_lt', '>': '_gt', '.': '_dot', '~': '_tilde'}


def c_name(word):
    """The C name of a native: the word with - as _, ? as _q, ! as _x and
    * as _p (set? is set_q, specialize* is specialize_p, path-0 is path_0);
    DECLARE_NATIVE(set_q) defines N_set_q.  The generator checks that no two
    natives end up with one name."""
    out = []
    for ch in word:
        if ch.isascii() and (ch.isalnum()):
            out.append(ch.lower() if ch.isupper() else ch)
        elif ch in _C_CHARS:
            out.append(_C_CHARS[ch])
        else:
            fail('native %r has no C name' % word)
    name = ''.join(out)
    if not name or name[0].isdigit() or name.startswith('_') or '__' in name:
        fail('native %r would give the C name %r' % (word, name))
    return name


def check_injective(names, what):
    seen = {}
    for word, name in names:
        if name in seen and seen[name] != word:
            fail('%s %r and %r both map to the C name %s' % (what, seen[name], word, name))
        seen[name] = word


def error_constructor_words(id_word):
    if not re.fullmatch(r'[a-z][a-z0-9]*(-[a-z0-9]+)*', id_word):
        fail('error id %r cannot name a constructor' % id_word)
    return '_'.join(w.capitalize() for w in id_word.split('-'))


# Builders written by hand in the error code, whose names the generated
# constructor of the same id would take: those ids get constructors named
# with _From_Cell (one argument) or _From_Cells (more).
HAND_WRITTEN_BUILDERS = {
    'Error_Invalid_Arg', 'Error_No_Arg', 'Error_Bad_Return_Type',
    'Error_Bad_Func_Def', 'Error_Bad_Make_Parent', 'Error_Bad_Value',
    'Error_Invalid_Type', 'Error_No_Value', 'Error_No_Memory',
    'Error_Out_Of_Range', 'Error_Arg_Type', 'Error_Not_Varargs',
    'Error_Non_Logic_Refinement', 'Error_Bad_Make', 'Error_Cannot_Reflect',
    'Error_Math_Args', 'Error_Unexpected_Type', 'Error_Protected_Key',
    'Error_No_Catch_For_Throw', 'Error_On_Port', 'Error_User',
}
# Ids whose only constructor is written by hand (it does more than pass its
# arguments on).
HAND_WRITTEN_IDS = {'illegal-cr'}


# ---------------------------------------------------------------------------
# Reading the sources

class Source:
    def __init__(self, name, text, values):
        self.name, self.text, self.values = name, text, values

    def body_text(self):
        """The text from the first value to the last, header left out."""
        if not self.values:
            return ''
        return self.text[self.values[0].start:self.values[-1].end]


def read_source(boot_dir, name, owner=None):
    path = os.path.join(boot_dir, name)
    if not os.path.exists(path):
        fail('missing boot source %s%s' % (path, ' (written with %s)' % owner if owner else ''))
    with open(path, encoding='utf-8') as f:
        text = f.read()
    return parse_source(name, text)


def parse_source(name, text):
    try:
        values = R.read(text)
    except R.ReadError as e:
        fail('%s: %s' % (name, e))
    if (len(values) >= 2 and isinstance(values[0], R.Word) and values[0].kind == 'word'
            and values[0].spelling.upper() == 'OXLAN' and isinstance(values[1], R.Block)):
        values = values[2:]
    return Source(name, text, values)


def where(src, v):
    return '%s line %d' % (src.name, v.line)


def is_word(v, kind='word', spelling=None):
    return (isinstance(v, R.Word) and v.kind == kind
            and (spelling is None or v.spelling == spelling))


def read_types(src):
    vals = src.values
    if len(vals) % 2:
        fail('%s: entries must be pairs of a type word (or _) and a description' % src.name)
    kinds = []
    for i in range(0, len(vals), 2):
        word, desc = vals[i], vals[i + 1]
        kind = i // 2
        if kind < pins.FIRST_KIND:
            if not isinstance(word, R.Blank):
                fail('%s: kind %d is no datatype and must stand as _' % (where(src, word), kind))
            spelling = None
        else:
            if not is_word(word) or not word.spelling.endswith('!'):
                fail('%s: kind %d needs a type word ending in !' % (where(src, word), kind))
            spelling = word.spelling
        if not isinstance(desc, R.Text) or not desc.value:
            fail('%s: kind %d needs a description text' % (where(src, word), kind))
        kinds.append((spelling, desc.value))
    if len(kinds) != pins.NUM_KINDS:
        fail('%s: %d kinds listed, %d expected' % (src.name, len(kinds), pins.NUM_KINDS))
    words = [k for k, _ in kinds[pins.FIRST_KIND:]]
    for n, (got, want) in enumerate(zip(words, pins.KINDS), pins.FIRST_KIND):
        if got != want:
            fail('%s: kind %d is %s, pinned as %s' % (src.name, n, got, want))
    for n, text in pins.KIND_DESCRIPTIONS.items():
        if kinds[n][1] != text:
            fail('%s: kind %d must be described as "%s"' % (src.name, n, text))
    return kinds


def read_errors(src):
    """-> [(category, [(id, template value)])]"""
    vals = src.values
    cats = []
    if len(vals) % 2:
        fail('%s: the catalog is pairs of a category SET-WORD! and a block' % src.name)
    for i in range(0, len(vals), 2):
        cat, block = vals[i], vals[i + 1]
        if not is_word(cat, 'set') or not isinstance(block, R.Block) or block.kind:
            fail('%s: expected a category SET-WORD! and its block' % where(src, cat))
        items = block.items
        if len(items) % 2:
            fail('%s: category %s must hold pairs of an id and a template'
                 % (where(src, cat), cat.spelling))
        ids = []
        for j in range(0, len(items), 2):
            id_, tmpl = items[j], items[j + 1]
            if not is_word(id_, 'set'):
                fail('%s: expected an error id SET-WORD!' % where(src, id_))
            args = template_args(src, id_, tmpl)
            ids.append((id_.spelling, args, tmpl))
        cats.append((cat.spelling, ids))
    got = [(c, len(ids)) for c, ids in cats]
    if got != pins.ERROR_CATEGORIES:
        fail('%s: the categories and their id counts are %s, pinned as %s'
             % (src.name, got, pins.ERROR_CATEGORIES))
    return cats


def template_args(src, id_, tmpl):
    if isinstance(tmpl, R.Text):
        return 0
    if not isinstance(tmpl, R.Block) or tmpl.kind:
        fail('%s: template of %s must be a text or a block' % (where(src, id_), id_.spelling))
    n = 0
    for item in tmpl.items:
        if is_word(item, 'get'):
            n += 1
            if item.spelling != 'arg%d' % n:
                fail('%s: template of %s names :%s where :arg%d belongs'
                     % (where(src, item), id_.spelling, item.spelling, n))
        elif not isinstance(item, R.Text):
            fail('%s: template of %s may hold only texts and :arg1 .. :arg3'
                 % (where(src, item), id_.spelling))
    if n > 3:
        fail('%s: template of %s names more than three arguments' % (where(src, id_), id_.spelling))
    return n


def read_generics(src):
    vals = src.values
    if not vals or not isinstance(vals[-1], R.Blank):
        fail('%s: the generics section must end with _' % src.name)
    names = []
    i = 0
    while i < len(vals) - 1:
        if (i + 2 >= len(vals) or not is_word(vals[i], 'set')
                or not is_word(vals[i + 1], 'word', 'generic')
                or not isinstance(vals[i + 2], R.Block)):
            fail('%s: expected name: generic [spec]' % where(src, vals[i]))
        names.append(vals[i].spelling)
        i += 3
    want = [g for g, _ in pins.GENERICS]
    if names != want:
        fail('%s: the generics are %s, pinned as %s' % (src.name, names, want))
    return names


def read_native_entries(src, text_of=None):
    """Entries in the natives-section forms -> [(name, entry text, value)]."""
    vals = src.values
    text_of = text_of or src.text
    out = []
    i = 0
    while i < len(vals):
        start = vals[i]
        if not is_word(start, 'set'):
            fail('%s: a native entry starts with its name as a SET-WORD!' % where(src, start))
        i += 1
        if i < len(vals) and is_word(vals[i], 'word', 'enfix'):
            i += 1
        if i >= len(vals):
            fail('%s: native %s lacks its spec' % (where(src, start), start.spelling))
        form = vals[i]
        body = False
        if is_word(form, 'word', 'native'):
            pass
        elif (isinstance(form, R.Path) and form.kind == 'word' and len(form.items) == 2
              and all(is_word(x) for x in form.items)
              and [x.spelling for x in form.items] == ['native', 'body']):
            body = True
        else:
            fail('%s: native %s: expected native or native/body' % (where(src, form), start.spelling))
        i += 1
        for what in (['spec', 'body'] if body else ['spec']):
            if i >= len(vals) or not isinstance(vals[i], R.Block) or vals[i].kind:
                fail('%s: native %s lacks its %s block' % (where(src, start), start.spelling, what))
            i += 1
        out.append((start.spelling, text_of[start.start:vals[i - 1].end], start))
    return out


_DECLARE = re.compile(r'DECLARE_NATIVE\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)')


def scan_markers(paths):
    """-> [(name, entry text, 'file:line')] for each DECLARE_NATIVE."""
    found = []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
        for n, line in enumerate(lines):
            m = _DECLARE.match(line)
            if not m:
                continue
            loc = '%s:%d' % (path, n + 1)
            k = n
            while k > 0 and lines[k - 1].lstrip().startswith('//'):
                k -= 1
            comment = '\n'.join(l.lstrip()[2:] for l in lines[k:n])
            try:
                src = parse_source(loc, comment)
            except BootError as e:
                fail('%s: the spec comment above DECLARE_NATIVE does not read: %s' % (loc, e))
            if not src.values:
                fail('%s: DECLARE_NATIVE(%s) has no spec comment above it' % (loc, m.group(1)))
            entries = read_native_entries(src)
            if len(entries) != 1:
                fail('%s: the comment above DECLARE_NATIVE must hold exactly one native entry'
                     % loc)
            name, text, _ = entries[0]
            if c_name(name) != m.group(1):
                fail('%s: native %s must be declared as DECLARE_NATIVE(%s), not (%s)'
                     % (loc, name, c_name(name), m.group(1)))
            found.append((name, text, loc))
    return found


def read_native_order(src):
    names = []
    for v in src.values:
        if not is_word(v):
            fail('%s: the native order lists plain words only' % where(src, v))
        if v.spelling in names:
            fail('%s: native %s listed twice in the order' % (where(src, v), v.spelling))
        names.append(v.spelling)
    if len(names) != pins.NUM_NATIVES:
        fail('%s: %d natives listed, %d expected' % (src.name, len(names), pins.NUM_NATIVES))
    for pos, name in pins.NATIVES:
        if names[pos] != name:
            fail('%s: native %d is %s, pinned as %s' % (src.name, pos, names[pos], name))
    return names


def assemble_natives(order, file_entries, markers):
    """-> [(name, entry text, built?)] in table order."""
    specs = {}
    for name, text, loc in markers:
        if name in specs:
            fail('native %s has two specs: %s and %s' % (name, specs[name][2], loc))
        specs[name] = (text, True, loc)
    for name, text, v in file_entries:
        loc = 'natives.oxl line %d' % v.line
        if name in specs:
            fail('native %s has two specs: %s and %s' % (name, specs[name][2], loc))
        specs[name] = (text, False, loc)
    extra = [n for n in specs if n not in order]
    if extra:
        fail('native %s (%s) is not in native-order.oxl' % (extra[0], specs[extra[0]][2]))
    missing = [n for n in order if n not in specs]
    if missing:
        fail('native %s has no spec: no C++ marker and no natives.oxl entry%s'
             % (missing[0], ' (and %d more)' % (len(missing) - 1) if len(missing) > 1 else ''))
    return [(n, specs[n][0], specs[n][1]) for n in order]


def read_words(src, kinds, generics, errors):
    words = []

    def add(w):
        if w not in words:
            words.append(w)

    for v in src.values:
        if isinstance(v, R.Issue):
            if v.value == 'datatypes':
                for w, _ in kinds[pins.FIRST_KIND:]:
                    words.append(w)
            elif v.value == 'generics':
                for g in generics:
                    add(g)           # a verb already listed keeps its number
            elif v.value == 'errors':
                for cat, ids in errors:
                    words.append(cat)
                    for id_, _, _ in ids:
                        add(id_)     # an id already listed keeps its number
            else:
                fail('%s: unknown directive #%s' % (where(src, v), v.value))
        elif is_word(v):
            words.append(v.spelling)
        else:
            fail('%s: the word list holds plain words and the directives only' % where(src, v))
    check_words(words)
    return words


def check_words(words):
    seen = {}
    for n, w in enumerate(words, 1):
        if w in seen:
            fail('word %s stands twice in the word list (symbols %d and %d)' % (w, seen[w], n))
        seen[w] = n
    folded = {}
    for n, w in enumerate(words, 1):
        f = w.casefold()
        if f in folded:
            m = folded[f]
            fail('words %s (symbol %d) and %s (symbol %d) differ only in case'
                 % (words[m - 1], m, w, n))
        folded[f] = n
    if len(words) != pins.NUM_WORDS:
        fail('the word list has %d words, pinned as %d' % (len(words), pins.NUM_WORDS))

    def at(n):
        return words[n - 1] if 0 < n <= len(words) else None

    for n, w, _why in pins.SYMBOLS:
        if at(n) != w:
            fail('symbol %d must be %s, the word list has %s there (%s)'
                 % (n, w, at(n), 'moved to %d' % seen[w] if w in seen else 'missing'))
    for n, w in enumerate(pins.KINDS, pins.FIRST_KIND):
        if at(n) != w:
            fail('symbol %d must be the datatype word %s, the list has %s' % (n, w, at(n)))
    for first, run in ((pins.PARSE_KEYWORDS_FIRST, pins.PARSE_KEYWORDS),
                       (pins.DUMMIES_FIRST, pins.DUMMIES)):
        for n, w in enumerate(run, first):
            if at(n) != w:
                fail('symbol %d must be %s, the word list has %s there' % (n, w, at(n)))
    for w, n in pins.GENERICS:
        if at(n) != w:
            fail('symbol %d must be the generic %s, the word list has %s there' % (n, w, at(n)))


def object_fields(block, siblings, src):
    """Fields of an object spec block, in order: [(name, nested or None)]."""
    fields = []
    names = {}
    items = block.items
    i = 0
    while i < len(items):
        if not is_word(items[i], 'set'):
            i += 1
            continue
        chain = []
        while i < len(items) and is_word(items[i], 'set'):
            chain.append(items[i].spelling)
            i += 1
        nested = None
        rest = items[i:i + 3]
        if (len(rest) >= 2 and is_word(rest[0]) and rest[0].spelling in ('object', 'context')
                and isinstance(rest[1], R.Block)):
            nested = object_fields(rest[1], dict(names), src)
        elif (len(rest) >= 3 and is_word(rest[0], 'word', 'make') and is_word(rest[1])
              and isinstance(rest[2], R.Block)):
            parent = rest[1].spelling
            own = object_fields(rest[2], dict(names), src)
            if parent == 'object!':
                nested = own
            elif parent in names and names[parent] is not None:
                nested = list(names[parent])
                have = {f for f, _ in nested}
                nested += [(f, s) for f, s in own if f not in have]
        for name in chain:
            if name not in names:
                fields.append((name, nested))
            names[name] = nested
    return [(f, names[f]) for f, _ in fields]


def read_sysobj(src):
    vals = src.values
    if not vals or not isinstance(vals[-1], R.Blank):
        fail('%s: the system object section must end with _' % src.name)
    top = R.Block('', vals[:-1])
    fields = object_fields(top, {}, src)
    for path, slot in pins.SYSTEM_SLOTS:
        cur = fields
        got = None
        for depth, name in enumerate(path):
            pos = [i for i, (f, _) in enumerate(cur or []) if f == name]
            if not pos:
                fail('system/%s is missing from %s (pinned at slot %d)'
                     % ('/'.join(path), src.name, slot))
            got = pos[0] + 2          # slot 1 is self
            if depth < len(path) - 1:
                cur = cur[pos[0]][1]
                if cur is None:
                    fail('system/%s must be an object in %s' % ('/'.join(path[:depth + 1]),
                                                               src.name))
        if got != slot:
            fail('system/%s is at slot %d, pinned at slot %d' % ('/'.join(path), got, slot))
    return fields


def check_script(src, ends_in_blank):
    if ends_in_blank and (not src.values or not isinstance(src.values[-1], R.Blank)):
        fail('%s must end with _' % src.name)


# ---------------------------------------------------------------------------
# Writing the outputs

HEADER = '// Generated by tools/make-boot.py from src/boot; do not edit.\n'


def write(out_dir, name, text):
    """Writes the file only when its text changed, so that a rebuild after
    editing one C++ file (every C++ file is scanned for native markers)
    recompiles only what depends on a table that really changed."""
    path = os.path.join(out_dir, name)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def gen_kinds(kinds):
    lines = ['// generated from src/boot/types.oxl', '#pragma once', '#include <cstdint>',
             'enum Oxl_Kind : uint8_t {', '    OXL_0_END = 0,', '    OXL_0 = 0,',
             '    OXL_NULLED = 1,']
    for i, (t, _) in enumerate(kinds[pins.FIRST_KIND:], pins.FIRST_KIND):
        lines.append('    OXL_%s = %d,' % (t[:-1].upper().replace('-', '_'), i))
    lines.append('    OXL_MAX = %d' % len(kinds))
    lines.append('};')
    return '\n'.join(lines) + '\n'


def gen_symbols(words):
    names = [(w, sym_name(w)) for w in words]
    check_injective(names, 'words')
    out = [HEADER, '#pragma once\n', '#include <cstdint>\n\n',
           '// Symbol numbers: a word\'s position in the boot word list.\n',
           'enum Oxl_Symbol : uint16_t {\n', '    SYM_0 = 0,\n']
    for n, (w, name) in enumerate(names, 1):
        out.append('    %s = %d,  // %s\n' % (name, n, w))
    out.append('    SYM_MAX = %d  // one past the last symbol\n};\n\n' % (len(words) + 1))
    out.append('constexpr uint16_t OXL_NUM_SYMBOLS = %d;\n' % len(words))
    out.append('constexpr uint16_t SYM_PARSE_KEYWORD_FIRST = %d;\n' % pins.PARSE_KEYWORDS_FIRST)
    out.append('constexpr uint16_t SYM_PARSE_KEYWORD_LAST = %d;\n'
               % (pins.PARSE_KEYWORDS_FIRST + len(pins.PARSE_KEYWORDS) - 1))
    return ''.join(out)


def c_string(s):
    out = ['"']
    for b in s.encode('utf-8'):
        c = chr(b)
        if c in '"\\':
            out.append('\\' + c)
        elif 32 <= b < 127 and c != '?':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    out.append('"')
    return ''.join(out)


def template_comment(tmpl):
    def one(s):
        return '"%s"' % s.replace('\\', '\\\\').replace('\n', '^/')
    if isinstance(tmpl, R.Text):
        return one(tmpl.value)
    return '[%s]' % ' '.join(one(i.value) if isinstance(i, R.Text) else ':' + i.spelling
                             for i in tmpl.items)


def error_constructors(errors):
    """-> [(category, id, nargs, template, constructor name or None)]"""
    out = []
    names = []
    for cat, ids in errors:
        for id_, nargs, tmpl in ids:
            if id_ in HAND_WRITTEN_IDS:
                out.append((cat, id_, nargs, tmpl, None))
                continue
            name = 'Error_' + error_constructor_words(id_)
            if name in HAND_WRITTEN_BUILDERS:
                if nargs == 0:
                    fail('error %s has no arguments, yet its constructor name %s is taken'
                         % (id_, name))
                name += '_From_Cell' if nargs == 1 else '_From_Cells'
            names.append((id_, name))
            out.append((cat, id_, nargs, tmpl, name))
    check_injective(names, 'error ids')
    return out


def gen_errfuncs_hpp(errors):
    out = [HEADER, '#pragma once\n\n', '#include "tmp-symbols.hpp"\n\n',
           'struct OXLCTX;\nstruct OXLVAL;\n\n',
           '// The category and id of an error of the catalog, by symbol.\n',
           'struct Oxl_Error_Sym {\n    Oxl_Symbol category;\n    Oxl_Symbol id;\n};\n\n']
    for cat, id_, nargs, tmpl, name in error_constructors(errors):
        out.append('// %s/%s: %s\n' % (cat, id_, template_comment(tmpl)))
        out.append('inline constexpr Oxl_Error_Sym ERRSYM_%s = {%s, %s};\n'
                   % (error_constructor_words(id_).upper(), sym_name(cat), sym_name(id_)))
        if name:
            params = ', '.join('const OXLVAL *arg%d' % i for i in range(1, nargs + 1)) or 'void'
            out.append('OXLCTX *%s(%s);\n' % (name, params))
        out.append('\n')
    return ''.join(out)


def gen_errfuncs_cpp(errors):
    out = [HEADER,
           '// The bodies of the generated error constructors.  Error() and oxlEND\n',
           '// come from the error system.\n\n',
           '#include "tmp-errfuncs.hpp"\n',
           '#include "datatypes/sys-error.hpp"\n\n']
    for cat, id_, nargs, _tmpl, name in error_constructors(errors):
        if not name:
            continue
        params = ', '.join('const OXLVAL *arg%d' % i for i in range(1, nargs + 1)) or 'void'
        args = ''.join('arg%d, ' % i for i in range(1, nargs + 1))
        out.append('OXLCTX *%s(%s)\n{\n    return Error(%s, %s, %soxlEND);\n}\n\n'
                   % (name, params, sym_name(cat), sym_name(id_), args))
    return ''.join(out)


def slot_prefix(path):
    if not path:
        return 'SYS'
    parts = ['STD' if path[0] == 'standard' else path[0].upper()] + [p.upper() for p in path[1:]]
    return '_'.join(p.replace('-', '_') for p in parts)


def gen_sysobj(fields):
    out = [HEADER, '#pragma once\n\n', '#include <cstdint>\n\n',
           '// Slots of the system object and of the objects inside it: slot 1 is\n',
           '// self, the fields follow in the order of the system object spec.\n']
    names = []

    def emit(path, flds):
        prefix = slot_prefix(path)
        out.append('\n// system%s\nenum : uint32_t {\n' % ''.join('/' + p for p in path))
        out.append('    %s_SELF = 1,\n' % prefix)
        for i, (f, _) in enumerate(flds, 2):
            name = '%s_%s' % (prefix, re.sub(r'[^A-Za-z0-9]', '_', f).upper())
            names.append(('/'.join(path + [f]), name))
            out.append('    %s = %d,\n' % (name, i))
        out.append('};\n')
        for f, sub in flds:
            if sub is not None:
                emit(path + [f], sub)

    emit([], fields)
    check_injective(names, 'system object fields')
    return ''.join(out)


def gen_boot_block(data):
    """The boot block as its plain UTF-8 text, with a NUL after it that the
    size leaves out (the scanner reads up to a terminator).  It is stored
    unpacked: start-up then reads it in place, with no inflating, no
    checksum and no heap copy of it."""
    out = [HEADER, '\n#include <cstdint>\n\n#include "sys-native.hpp"\n\n',
           '// The boot block: its UTF-8 text, then a NUL.\n',
           'extern const uint32_t PG_Boot_Block_Size = %d;\n' % len(data),
           'extern const uint32_t PG_Native_Count = %d;\n\n' % pins.NUM_NATIVES,
           'extern const unsigned char PG_Boot_Block[%d] = {\n' % (len(data) + 1)]
    body = data + b'\0'
    for i in range(0, len(body), 16):
        out.append('    ' + ' '.join('%d,' % b for b in body[i:i + 16]) + '\n')
    out.append('};\n')
    return ''.join(out)


def gen_native_table(natives):
    names = [(n, c_name(n)) for n, _, _ in natives]
    check_injective(names, 'natives')
    out = [HEADER, '\n#include "sys-native.hpp"\n\n']
    for (n, _, built), (_, c) in zip(natives, names):
        if built:
            out.append('DECLARE_NATIVE(%s);\n' % c)
    out.append('\n// Natives that have a spec but no C++ code yet.\n')
    for (n, _, built), (_, c) in zip(natives, names):
        if not built:
            out.append('static DECLARE_NATIVE(%s)\n{\n    (void)frame_;\n'
                       '    Fail_Native_Not_Built(%s);\n}\n\n' % (c, c_string(n)))
    out.append('\nextern const OXLNAT PG_Native_Functions[%d] = {\n' % len(natives))
    for i, (_, c) in enumerate(names):
        out.append('    N_%s,  // %d\n' % (c, i))
    out.append('};\n')
    return ''.join(out)


def spec_slots(spec, where_):
    """-> the frame slots a spec gives, in frame order: [(word, class)] with
    class 'return', 'param', 'refine' or 'local'.  The RETURN slot comes
    first; the others follow in spec order."""
    slots = []
    has_return = False
    local = False
    for v in spec.items:
        if isinstance(v, (R.Text, R.Block)):
            continue
        if isinstance(v, R.Tag):
            local = (v.value == 'local')
            continue
        if isinstance(v, R.Word) and v.kind == 'set':
            if v.spelling != 'return' or has_return or slots:
                fail('%s: %s: only return: may be a SET-WORD! of a native spec, first'
                     % (where_, v.spelling))
            has_return = True
            continue
        if isinstance(v, R.Quoted) and isinstance(v.value, R.Word):
            slots.append((v.value.spelling, 'param'))
            continue
        if isinstance(v, R.Word):
            slots.append((v.spelling, 'local' if local else 'param'))
            continue
        if (isinstance(v, R.Path) and len(v.items) == 2 and isinstance(v.items[0], R.Blank)
                and isinstance(v.items[1], R.Word)):
            slots.append((v.items[1].spelling, 'refine'))
            continue
        fail('%s: a native spec cannot hold %r' % (where_, v))
    # The paramlist builder gives every native and generic a RETURN slot
    # first, unless a parameter (not a local) is itself named return.
    if not any(w == 'return' and c != 'local' for w, c in slots):
        slots = [(w, c) for w, c in slots if w != 'return']
        slots.insert(0, ('return', 'return'))
    names = [w for w, _ in slots]
    for w in names:
        if names.count(w) > 1:
            fail('%s: parameter %s is listed twice' % (where_, w))
    return slots


def entry_slots(name, text):
    """The frame slots of a natives-section entry's spec (see spec_slots)."""
    src = parse_source('native ' + name, text)
    spec = next(v for v in src.values if isinstance(v, R.Block))
    return spec_slots(spec, 'native ' + name)


# Natives that run datatype hooks on their own frames, as the generics do.
HOOKED_NATIVES = ('reflect',)


def gen_params(natives, generics_src):
    """tmp-params.hpp: INCLUDE_PARAMS_OF_NAME for each native and generic,
    which declares one constant per frame slot (p_word, the slot's number),
    and the table the unit tests check those numbers against."""
    items = [(n, entry_slots(n, text)) for n, text, _ in natives]
    vals = generics_src.values
    verbs = []
    for i in range(0, len(vals) - 1, 3):
        n = vals[i].spelling
        verbs.append((n, spec_slots(vals[i + 2], 'generic ' + n)))
    text = params_header(items + verbs, True, HEADER)

    # A datatype's hook reads the frame of whichever verb it serves: the
    # subject at the same slot for every verb, the rest by verb and name.
    out = ['\n// In a datatype\'s hook: VERB_SUBJECT_SLOT is the slot of the value a\n',
           '// verb is applied to (the first argument of every generic) and\n',
           '// VERB_SLOT(VERB, word) the slot of the verb\'s parameter word.\n']
    for n, slots in verbs:
        if len(slots) < 2 or slots[0][1] != 'return' or slots[1][1] != 'param':
            fail('generic %s must take its subject as its first argument' % n)
        if len(slots) > pins.GENERIC_MAX_ARGS:
            fail('generic %s has %d frame slots, more than the %d the hooks can read'
                 % (n, len(slots), pins.GENERIC_MAX_ARGS))
    out.append('inline constexpr uint32_t PINNED_GENERIC_MAX_ARGS = %d;\n'
               % pins.GENERIC_MAX_ARGS)
    out.append('#define VERB_SUBJECT_SLOT uint32_t{2}\n')
    out.append('#define VERB_SLOT(verb, name) (oxl_verb_params::verb::p_##name)\n\n')
    out.append('namespace oxl_verb_params {\n')
    for n, slots in verbs + [(n, sl) for n, sl in items if n in HOOKED_NATIVES]:
        consts = ', '.join('p_%s = %d' % (c_name(w), k + 1) for k, (w, _) in enumerate(slots))
        out.append('namespace %s { inline constexpr uint32_t %s; }\n' % (c_name(n).upper(), consts))
    out.append('}  // namespace oxl_verb_params\n')
    return text + ''.join(out)


def params_header(items, with_checks, header):
    """The header text of INCLUDE_PARAMS_OF_NAME for [(name, slots)], with
    the table PG_Param_Checks when asked."""
    macro_names = {}
    out = [header, '#pragma once\n\n#include <cstdint>\n\n',
           '// Inside a native: INCLUDE_PARAMS_OF_NAME; then ARG(word) is that\n',
           '// parameter\'s cell, REF(word) whether a refinement was used and\n',
           '// PARAM(word) its key (see datatypes/sys-frame.hpp).\n\n']
    check = []
    for n, slots in items:
        macro = 'INCLUDE_PARAMS_OF_' + c_name(n).upper()
        if macro in macro_names:
            if macro_names[macro] != slots:
                fail('%s: the native and the generic %s have different specs' % (macro, n))
            continue
        macro_names[macro] = slots
        consts = ', '.join('p_%s = %d' % (c_name(w), k + 1) for k, (w, _) in enumerate(slots))
        if consts:
            out.append('#define %s \\\n    [[maybe_unused]] constexpr uint32_t %s\n\n'
                       % (macro, consts))
        else:
            out.append('#define %s static_assert(true)\n\n' % macro)
        for k, (w, cls) in enumerate(slots):
            check.append((n, w, k + 1))
    if not with_checks:
        return ''.join(out)
    out.append('struct OXL_Param_Check {\n    const char *action;\n    const char *word;\n'
               '    uint32_t slot;\n};\n\n')
    out.append('inline constexpr OXL_Param_Check PG_Param_Checks[] = {\n')
    for n, w, k in check:
        out.append('    {%s, %s, %d},\n' % (c_string(n), c_string(w), k))
    out.append('};\n')
    return ''.join(out)


def section(text):
    return '[\n' + text + '\n]'


def build_boot_text(kinds, words, generics_src, natives, errors_src, sysobj_src, scripts):
    type_words = ' '.join(w for w, _ in kinds[pins.FIRST_KIND:])
    word_lines = []
    for i in range(0, len(words), 10):
        word_lines.append(' '.join(words[i:i + 10]))
    typespecs = '\n'.join('[%s]' % R.mold_text(d) for _, d in kinds)
    parts = [
        type_words,
        '\n'.join(word_lines),
        generics_src.body_text(),
        '\n'.join(text for _, text, _ in natives),
        typespecs,
        errors_src.body_text(),
        sysobj_src.body_text(),
    ] + [s.body_text() for s in scripts]
    return '[\n' + '\n'.join(section(p) for p in parts) + '\n]\n'


def check_boot_text(text):
    """Reads the assembled block back and checks its shape."""
    try:
        vals = R.read(text)
    except R.ReadError as e:
        fail('the assembled boot block does not read: %s' % e)
    if len(vals) != 1 or not isinstance(vals[0], R.Block) or len(vals[0].items) != 10:
        fail('the assembled boot block is not one block of ten sections')
    secs = vals[0].items
    if not all(isinstance(s, R.Block) for s in secs):
        fail('a section of the boot block is not a block')
    if len(secs[1].items) != pins.NUM_WORDS:
        fail('the words section holds %d values' % len(secs[1].items))
    natives = sum(1 for v in secs[3].items if is_word(v, 'set'))
    if natives != pins.NUM_NATIVES:
        fail('the natives section holds %d entries' % natives)


def run(boot_dir, out_dir, carriers):
    src = {}
    owners = {'natives.oxl': 'the native specs', 'generics.oxl': 'the generics',
              'errors.oxl': 'the error catalog', 'sysobj.oxl': 'the system object'}
    for name in ('types.oxl', 'words.oxl', 'native-order.oxl', 'natives.oxl', 'generics.oxl',
                 'errors.oxl', 'sysobj.oxl', 'base.oxl', 'sys.oxl', 'mezz.oxl'):
        src[name] = read_source(boot_dir, name, owners.get(name))

    kinds = read_types(src['types.oxl'])
    errors = read_errors(src['errors.oxl'])
    generics = read_generics(src['generics.oxl'])
    words = read_words(src['words.oxl'], kinds, generics, errors)
    order = read_native_order(src['native-order.oxl'])
    natives = assemble_natives(order, read_native_entries(src['natives.oxl']),
                               scan_markers(carriers))
    sysobj = read_sysobj(src['sysobj.oxl'])
    check_script(src['base.oxl'], True)
    check_script(src['sys.oxl'], True)
    check_script(src['mezz.oxl'], False)

    text = build_boot_text(kinds, words, src['generics.oxl'], natives, src['errors.oxl'],
                           src['sysobj.oxl'], [src['base.oxl'], src['sys.oxl'], src['mezz.oxl']])
    check_boot_text(text)
    data = text.encode('utf-8')

    outputs = {
        'tmp-kinds.hpp': gen_kinds(kinds),
        'tmp-symbols.hpp': gen_symbols(words),
        'tmp-errfuncs.hpp': gen_errfuncs_hpp(errors),
        'tmp-errfuncs.cpp': gen_errfuncs_cpp(errors),
        'tmp-sysobj.hpp': gen_sysobj(sysobj),
        'tmp-boot-block.cpp': gen_boot_block(data),
        'tmp-native-table.cpp': gen_native_table(natives),
        'tmp-params.hpp': gen_params(natives, src['generics.oxl']),
    }
    os.makedirs(out_dir, exist_ok=True)
    for name, content in outputs.items():
        write(out_dir, name, content)
    not_built = sum(1 for _, _, built in natives if not built)
    print('make-boot: boot block %d bytes; %d natives, %d not built yet'
          % (len(data), len(natives), not_built))


def main(argv=None):
    ap = argparse.ArgumentParser(description='Builds the boot block and its tables.')
    ap.add_argument('--boot', required=True, help='directory of the boot sources')
    ap.add_argument('--out', required=True, help='directory for the generated files')
    ap.add_argument('carriers', nargs='*', help='C++ files to scan for native markers')
    a = ap.parse_args(argv)
    try:
        run(a.boot, a.out, a.carriers)
    except BootError as e:
        print('make-boot: error: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
