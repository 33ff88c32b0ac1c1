"""The extension collation generator reads native markers and module
scripts, writes what a collation needs, and stops the build on each fault
it must catch."""

import gzip
import importlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

import pins

TOOLS = os.path.dirname(os.path.abspath(pins.__file__))
MAKE_EXTENSION = os.path.join(TOOLS, 'make-extension.py')
X = importlib.import_module('make-extension')

SCRIPT = 'OXLAN [Title: "Test" Name: Test Type: module]\nprint-it 1\n'

FIRST = '''#include "sys-ext-collate.hpp"

//
//  first-one: native [
//      "The first"
//      return: [integer!]
//      value [integer!]
//  ]
//
DECLARE_EXT_NATIVE(demo, first_one)
{
    return nullptr;
}

// An ordinary comment, not a marker.
static int helper(void) { return 0; }

//
//  export second?: enfix native [
//      left [any-value!]
//      right [any-value!]
//  ]
//
DECLARE_EXT_NATIVE(demo, second_q)
{
    return nullptr;
}
'''

SECOND = '''//
//  third: native/body [] [print "body"]
//
DECLARE_EXT_NATIVE(demo, third)
{
    return nullptr;
}
'''


def byte_array(text, name):
    m = re.search(r'%s\[\d+\] = \{([^}]*)\}' % name, text)
    return bytes(int(b) for b in re.findall(r'\d+', m.group(1)))


class MakeExtensionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name, text=None):
        p = os.path.join(self.dir.name, name)
        if text is not None:
            with open(p, 'w', encoding='utf-8') as f:
                f.write(text)
        return p

    def generate(self, sources, script=SCRIPT, loadable=False):
        paths = [self.path('src%d.cpp' % i, t) for i, t in enumerate(sources)]
        out = self.path('out/tmp-ext-demo.cpp')
        X.run('demo', self.path('demo.oxl', script), out, paths, loadable)
        with open(out, encoding='utf-8') as f:
            return f.read()

    def test_collation_holds_script_specs_and_natives_in_order(self):
        text = self.generate([FIRST, SECOND])

        self.assertEqual(gzip.decompress(byte_array(text, 'Script_Gz')).decode(), SCRIPT)
        specs = gzip.decompress(byte_array(text, 'Specs_Gz')).decode()
        self.assertEqual(specs.split('\n')[0], 'first-one: native [')
        self.assertIn('\nexport second?: enfix native [', specs)
        self.assertTrue(specs.endswith('third: native/body [] [print "body"]\n'))
        self.assertLess(specs.index('first-one'), specs.index('second?'))

        table = re.search(r'Natives\[3\] = \{([^}]*)\}', text).group(1)
        self.assertEqual(re.findall(r'N_\w+', table),
                         ['N_demo_first_one', 'N_demo_second_q', 'N_demo_third'])
        # The plain twins of both texts, each with a NUL after it.
        self.assertEqual(byte_array(text, 'Script_Text'), SCRIPT.encode() + b'\0')
        self.assertEqual(byte_array(text, 'Specs_Text'), specs.encode() + b'\0')
        self.assertIn('Plain_Texts_Extension_demo = {\n'
                      '    Script_Gz, Script_Text, sizeof Script_Text - 1,\n'
                      '    Specs_Gz, Specs_Text, sizeof Specs_Text - 1\n};', text)
        self.assertIn('OXLVAL *Collate_Extension_demo(void)\n{', text)
        self.assertNotIn('QX_Collate', text)
        self.assertIn('Natives, 3);', text)

    def test_loadable_collation_exports_its_collator(self):
        text = self.generate([SECOND], loadable=True)
        self.assertIn('extern "C" OXL_API OXLVAL *QX_Collate(void);', text)
        self.assertNotIn('Collate_Extension_demo', text)
        self.assertNotIn('Plain_Texts', text)  # a library's loader inflates

    def test_output_does_not_depend_on_when_it_was_made(self):
        self.assertEqual(self.generate([FIRST]), self.generate([FIRST]))

    def test_faults_stop_the_build(self):
        marker = '//\n//  %s\n//\nDECLARE_EXT_NATIVE(%s)\n{ return nullptr; }\n'
        cases = [
            ('another extension', [marker % ('a: native []', 'other, a')],
             'native of extension other'),
            ('wrong C name', [marker % ('a-b: native []', 'demo, ab')],
             r'must be declared as DECLARE_EXT_NATIVE\(demo, a_b\)'),
            ('no comment', ['DECLARE_EXT_NATIVE(demo, a)\n'], 'has no native entry'),
            ('two entries', [marker % ('a: native [] b: native []', 'demo, a')],
             'exactly one native entry'),
            ('bad entry', [marker % ('a: func []', 'demo, a')], 'expected native'),
            ('unreadable spec', [marker % ('a: native [', 'demo, a')], 'does not read'),
            ('malformed marker', ['DECLARE_EXT_NATIVE(demo)\n'], 'does not read'),
            ('twice', [marker % ('a: native []', 'demo, a'),
                       marker % ('a: native []', 'demo, a')], 'also declared'),
            ('no natives', ['int x;\n'], 'has no natives'),
        ]
        for what, sources, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(X.ExtensionError, message):
                    self.generate(sources)

        with self.assertRaisesRegex(X.ExtensionError, 'begins with its header'):
            self.generate([FIRST], script='print 1\n')
        with self.assertRaisesRegex(X.ExtensionError, 'not a C identifier'):
            X.run('two words', self.path('demo.oxl', SCRIPT), self.path('o.cpp'),
                  [self.path('s.cpp', FIRST)], False)

    def test_command_line_reports_a_fault_and_fails(self):
        src = self.path('bad.cpp', 'DECLARE_EXT_NATIVE(demo, a)\n')
        r = subprocess.run(
            [sys.executable, MAKE_EXTENSION, '--name', 'demo',
             '--script', self.path('demo.oxl', SCRIPT), '--out', self.path('o.cpp'), src],
            capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn('make-extension: ', r.stderr)
        self.assertFalse(os.path.exists(self.path('o.cpp')))


if __name__ == '__main__':
    unittest.main()
