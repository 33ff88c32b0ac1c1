"""The boot block generator accepts a sound tree of sources and stops the
build on each kind of fault it must catch."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pins

TOOLS = os.path.dirname(os.path.abspath(pins.__file__))
REPO_BOOT = os.path.join(os.path.dirname(TOOLS), 'src', 'boot')
MAKE_BOOT = os.path.join(TOOLS, 'make-boot.py')

SYSOBJ = '''
version: 0.1.0.0.0 build: 1-Jan-2024/0:00+0:00 platform: [Linux linux-x64]
commit: _ product: 'core license: "none"
catalog: object [datatypes: actions: natives: errors: _]
contexts: object [root: sys: lib: user: _]
state: modules: extensions: codecs: schemes: _
ports: object [wait-list: pump: input: output: system: callback: _]
locale: _
options: object [
    bin: boot: home: resources: suppress: loaded: path: current-path: tusko: _
    script: args: debug: secure: version: dump-size: quiet: about: cgi: _
    no-window: verbose: binary-base: decimal-digits: _
]
script: _
standard: object [
    func-body: proc-return-type: proc-body: port-actor-spec: _
    action-meta: object [description: _]
    error: object [type: id: message: near: where: file: line: _]
    script: header: scheme: port: _
    port-spec-head: object [title: scheme: ref: path: _]
    port-spec-net: make port-spec-head [host: _ port-id: 80]
    port-spec-serial: port-spec-signal: file-info: net-info: _
    type-spec: object [title: _]
]
view: object [screen-gob: handler: event-port: event-types: event-keys: _]
user: console: cgi: _
_
'''


def catalog():
    """A catalog of the pinned shape; Access holds `hidden`, which the
    word list already has, so it adds one word less."""
    out = []
    for cat, count in pins.ERROR_CATEGORIES:
        ids = ['%s-id-%d' % (cat.lower()[:3], i) for i in range(1, count + 1)]
        if cat == 'Access':
            ids[7] = 'hidden'
        body = '\n'.join('    %s: ["x" :arg1 "y"]' % i if n % 2 else '    %s: "text"' % i
                         for n, i in enumerate(ids))
        out.append('%s: [\n%s\n]' % (cat, body))
    return '\n'.join(out) + '\n'


class Tree:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='make-boot-test-')
        self.boot = os.path.join(self.dir, 'boot')
        self.out = os.path.join(self.dir, 'gen')
        os.mkdir(self.boot)
        for f in ('types.oxl', 'words.oxl', 'native-order.oxl', 'base.oxl', 'sys.oxl',
                  'mezz.oxl'):
            shutil.copy(os.path.join(REPO_BOOT, f), self.boot)
        self.write('errors.oxl', catalog())
        self.write('generics.oxl', ''.join('%s: generic [value]\n' % g for g, _ in pins.GENERICS)
                   + '_\n')
        order = self.read('native-order.oxl')
        names = [w for w in re.sub(r';[^\n]*', '', order).split()]
        self.write('natives.oxl', ''.join(
            '%s: native [{doc}]\n' % n for n in names if n != 'let'))
        self.write('sysobj.oxl', SYSOBJ)
        self.carrier = os.path.join(self.dir, 'n-let.cpp')
        with open(self.carrier, 'w') as f:
            f.write('//\n//  let: native [\n//      {Doc}\n//      return: [any-word!]\n'
                    '//  ]\n//\nDECLARE_NATIVE(let)\n{\n    return nullptr;\n}\n')

    def path(self, name):
        return os.path.join(self.boot, name)

    def read(self, name):
        with open(self.path(name), encoding='utf-8') as f:
            return f.read()

    def write(self, name, text):
        with open(self.path(name), 'w', encoding='utf-8') as f:
            f.write(text)

    def edit(self, name, old, new):
        text = self.read(name)
        pattern = r'(?<![^\s\[])%s(?![^\s\]])' % re.escape(old)
        changed, n = re.subn(pattern, new, text, count=1)
        assert n == 1, 'no %r in %s' % (old, name)
        self.write(name, changed)

    def run(self, *carriers):
        carriers = carriers or (self.carrier,)
        return subprocess.run([sys.executable, MAKE_BOOT, '--boot', self.boot, '--out', self.out]
                              + list(carriers), capture_output=True, text=True)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class MakeBoot(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(lambda: self.tree.cleanup())

    def fresh(self):
        self.tree.cleanup()
        self.tree = Tree()

    def assertFails(self, message):
        r = self.tree.run()
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertIn(message, r.stderr)

    def gen(self, name):
        with open(os.path.join(self.tree.out, name), encoding='utf-8') as f:
            return f.read()

    def test_a_sound_tree_builds(self):
        r = self.tree.run()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('220 natives, 219 not built yet', r.stdout)
        syms = self.gen('tmp-symbols.hpp')
        for n, word, _ in pins.SYMBOLS:
            self.assertRegex(syms, r'SYM_\w+ = %d,  // %s\n' % (n, re.escape(word)))
        self.assertIn('SYM_HIDDEN = 74,', syms)        # the id kept its earlier number
        self.assertIn('SYM_ACC_ID_44 = 610,', syms)
        table = self.gen('tmp-native-table.cpp')
        self.assertIn('\nDECLARE_NATIVE(let);', table)           # from the marker
        self.assertNotIn('static DECLARE_NATIVE(let)', table)
        self.assertIn('static DECLARE_NATIVE(set_q)', table)     # not built yet
        self.assertIn('Fail_Native_Not_Built("set\\077");', table)
        self.assertIn('    N_api_transient,  // 0\n', table)
        self.assertIn('    N_parse_reject,  // 219\n', table)
        sysobj = self.gen('tmp-sysobj.hpp')
        for name, n in [('SYS_STANDARD', 19), ('STD_TYPE_SPEC', 18),
                        ('STD_PORT_SPEC_NET_HOST', 6), ('OPTIONS_DECIMAL_DIGITS', 23)]:
            self.assertIn('%s = %d,' % (name, n), sysobj)
        errs = self.gen('tmp-errfuncs.hpp')
        self.assertIn('OXLCTX *Error_Scr_Id_2(const OXLVAL *arg1);', errs)
        self.assertIn('OXLCTX *Error_Scr_Id_1(void);', errs)

    def test_the_output_is_reproducible(self):
        self.assertEqual(self.tree.run().returncode, 0)
        first = self.gen('tmp-boot-block.cpp')
        self.assertEqual(self.tree.run().returncode, 0)
        self.assertEqual(first, self.gen('tmp-boot-block.cpp'))

    def test_word_list_faults(self):
        cases = [
            # a pinned word moved by one place
            (lambda t: t.edit('words.oxl', 'unset none', 'none unset'), 'symbol 62 must be none'),
            (lambda t: t.edit('words.oxl', 'binding', 'none'), 'stands twice'),
            (lambda t: t.edit('words.oxl', 'binding', 'NONE'), 'differ only in case'),
            (lambda t: t.edit('words.oxl', 'binding', 'access'), 'differ only in case'),
            (lambda t: (t.edit('words.oxl', 'binding', ''),
                        t.edit('words.oxl', 'current-path', 'current-path binding')),
             'symbol 77 must be true'),
            (lambda t: t.edit('generics.oxl', 'at:', 'at2:'), 'the generics are'),
        ]
        for change, message in cases:
            with self.subTest(message=message):
                self.fresh()
                change(self.tree)
                self.assertFails(message)

    def test_native_faults(self):
        cases = [
            (lambda t: t.edit('natives.oxl', 'set?:', 'set-not?:'),
             'native set-not? (natives.oxl line'),
            (lambda t: t.edit('natives.oxl', 'set?:', 'foo: native [] set?:'),
             'is not in native-order.oxl'),
            (lambda t: t.write('natives.oxl', t.read('natives.oxl') + 'let: native []\n'),
             'native let has two specs'),
            (lambda t: t.write('natives.oxl', t.read('natives.oxl').replace(
                'pick: native [{doc}]\n', '')), 'native pick has no spec'),
            (lambda t: t.edit('native-order.oxl', 'generic', 'let'),
             'native let listed twice'),
            (lambda t: t.edit('natives.oxl', 'native', 'natve'), 'expected native or native/body'),
        ]
        for change, message in cases:
            with self.subTest(message=message):
                self.fresh()
                change(self.tree)
                self.assertFails(message)

    def test_marker_faults(self):
        with open(self.tree.carrier, 'a') as f:
            f.write('\nDECLARE_NATIVE(orphan)\n{\n}\n')
        self.assertFails('DECLARE_NATIVE(orphan) has no spec comment above it')
        with open(self.tree.carrier, 'w') as f:
            f.write('//  set?: native [value]\nDECLARE_NATIVE(set_p)\n')
        self.assertFails('must be declared as DECLARE_NATIVE(set_q)')

    def test_source_faults(self):
        cases = [
            (lambda t: os.remove(t.path('errors.oxl')), 'missing boot source'),
            (lambda t: t.edit('errors.oxl', 'Math:', 'Mathematics:'), 'the categories'),
            (lambda t: t.edit('errors.oxl', ':arg1', ':arg2'), 'names :arg2 where :arg1'),
            (lambda t: t.edit('sysobj.oxl', 'console:', 'console: extra:'),
             'system/cgi is at slot 24, pinned at slot 23'),
            (lambda t: t.edit('types.oxl', 'pair!', 'couple!'), 'kind 13 is couple!'),
            (lambda t: t.write('sys.oxl', 'x: 1\n'), 'sys.oxl must end with _'),
            (lambda t: t.write('base.oxl', '[unclosed\n'), 'base.oxl: line 1: missing ]'),
        ]
        for change, message in cases:
            with self.subTest(message=message):
                self.fresh()
                change(self.tree)
                self.assertFails(message)


if __name__ == '__main__':
    unittest.main()
