"""The build tools' reader of the token syntax."""

import unittest

import boot_reader as R


def one(text):
    vals = R.read(text)
    if len(vals) != 1:
        raise AssertionError('%r read as %d values' % (text, len(vals)))
    return vals[0]


class TokenForms(unittest.TestCase):
    def test_each_form(self):
        cases = [
            ('abc', R.Word('word', 'abc')),
            ('a:', R.Word('set', 'a')),
            (':a', R.Word('get', 'a')),
            ('@a', R.Word('sym', 'a')),
            ('set?', R.Word('word', 'set?')),
            ('|', R.Word('word', '|')),
            ('...', R.Word('word', '...')),
            ('~~', R.Word('word', '~~')),
            ('--anonymous--', R.Word('word', '--anonymous--')),
            ('->', R.Word('word', '->')),
            ('/a', R.Path('word', [R.Blank(), R.Word('word', 'a')])),
            ('native/body', R.Path('word', [R.Word('word', 'native'), R.Word('word', 'body')])),
            ('a/b:', R.Path('set', [R.Word('word', 'a'), R.Word('word', 'b')])),
            (':a/1', R.Path('get', [R.Word('word', 'a'), R.Integer(1)])),
            ("'a", R.Quoted(R.Word('word', 'a'), 1)),
            ("''[x]", R.Quoted(R.Block('', [R.Word('word', 'x')]), 2)),
            ('_', R.Blank()),
            ('-12', R.Integer(-12)),
            ('1.5', R.Decimal(1.5)),
            ('1e3', R.Decimal(1000.0)),
            ('1.2.3', R.Scalar('1.2.3')),
            ('1-Jan-2000/10:00+0:00', R.Scalar('1-Jan-2000/10:00+0:00')),
            ('$1.50', R.Scalar('$1.50')),
            ('10x20', R.Scalar('10x20')),
            ('"a^"b^/^-^^"', R.Text('a"b\n\t^')),
            ('"^(41)^(line)^(TAB)^A"', R.Text('A\n\t\x01')),
            ('{a {b} ^} "c" ; d\n}', R.Text('a {b} } "c" ; d\n')),
            ('#{0A ff}', R.Binary(b'\x0a\xff')),
            ('#"a"', R.Char('a')),
            ('#"^/"', R.Char('\n')),
            ('#BODY', R.Issue('BODY')),
            ('%foo.oxl', R.File('foo.oxl')),
            ('%"a b"', R.File('a b')),
            ('<opt>', R.Tag('opt')),
            ('<...>', R.Tag('...')),
            ('http://example.com/a', R.Url('http://example.com/a')),
            ('me@example.com', R.Email('me@example.com')),
            ('(a [b])', R.Group('', [R.Word('word', 'a'), R.Block('', [R.Word('word', 'b')])])),
            (':[a]', R.Block('get', [R.Word('word', 'a')])),
            ('@(a)', R.Group('sym', [R.Word('word', 'a')])),
            ('[a]:', R.Block('set', [R.Word('word', 'a')])),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(one(text), want)

    def test_comments_and_spans(self):
        text = '; head [\nfoo: native [\n    {spec ; ]} ; tail ]\n] bar'
        vals = R.read(text)
        self.assertEqual([type(v).__name__ for v in vals], ['Word', 'Word', 'Block', 'Word'])
        self.assertEqual(vals[2].items, [R.Text('spec ; ]')])
        self.assertEqual(text[vals[0].start:vals[2].end],
                         'foo: native [\n    {spec ; ]} ; tail ]\n]')
        self.assertEqual(vals[3].line, 4)

    def test_mold_text_reads_back(self):
        for s in ['plain', 'br{ace}s }{', 'caret ^ and "quote"', 'tab\tline\nnul\x00\x7f']:
            with self.subTest(s=s):
                self.assertEqual(one(R.mold_text(s)), R.Text(s))


class Errors(unittest.TestCase):
    def test_errors(self):
        cases = [
            ('[a b', 'missing ]', 1),
            ('x\n(a', 'missing )', 2),
            ('a]', 'unexpected ]', 1),
            ('[a)', 'unexpected )', 1),
            ('"abc', 'missing "', 1),
            ('"ab\nc"', 'missing "', 1),
            ('a\n{abc {d}', 'missing }', 2),
            ('"a^(zz)"', 'bad escape', 1),
            ('"a^(41"', 'unterminated ^( escape', 1),
            ('"a^', 'caret at end', 1),
            ('#{0A1}', 'bad base 16', 1),
            ('#"ab"', 'one character', 1),
            ('<tag', 'missing >', 1),
            ("' x", 'quote mark without a value', 1),
            ('a//b', 'empty path element', 1),
            ('#', 'empty issue', 1),
        ]
        for text, message, line in cases:
            with self.subTest(text=text):
                with self.assertRaises(R.ReadError) as cm:
                    R.read(text)
                self.assertIn(message, str(cm.exception))
                self.assertEqual(cm.exception.line, line)


if __name__ == '__main__':
    unittest.main()
