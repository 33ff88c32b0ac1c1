"""A reader for the token syntax of the language, used by the build tools.

It turns source text into a tree of the values below and never evaluates
anything.  Every value records the span of text it came from (`start`,
`end`: character offsets), so that a tool can copy an entry out of a source
file exactly as it was written.

Values:
  Block(kind, items)  kind '' for [a b], 'get' for :[..], 'sym' for @[..],
                      'set' for [..]:; Group the same with parentheses
  Word(kind, spelling)  kind 'word', 'set' (a:), 'get' (:a), 'sym' (@a)
  Path(kind, items)   a/b, /a (a refinement: its first item is Blank),
                      a/b: (set), :a/b (get), @a/b (sym)
  Quoted(value, depth) 'a, ''a ...
  Blank               _
  Integer(value), Decimal(value), Scalar(text) for the other number-like
                      literals (tuples, dates, times, pairs, money, percent)
  Text(value)         "..." and {...} with the caret escapes decoded
  Binary(value)       #{...} (base 16)
  Char(value)         #"a"
  Issue, File, Tag, Url, Email (each with its text)

Errors are raised as ReadError with the line number.
"""

import re


class ReadError(Exception):
    def __init__(self, message, line):
        super().__init__('line %d: %s' % (line, message))
        self.line = line


class Value:
    start = 0
    end = 0
    line = 0

    def __eq__(self, other):
        return type(self) is type(other) and self._key() == other._key()

    def __hash__(self):
        return hash((type(self).__name__, repr(self._key())))

    def __repr__(self):
        return '%s%r' % (type(self).__name__, self._key())


class Block(Value):
    opener, closer = '[', ']'

    def __init__(self, kind, items):
        self.kind, self.items = kind, items

    def _key(self):
        return (self.kind, self.items)


class Group(Block):
    opener, closer = '(', ')'


class Word(Value):
    def __init__(self, kind, spelling):
        self.kind, self.spelling = kind, spelling

    def _key(self):
        return (self.kind, self.spelling)


class Path(Value):
    def __init__(self, kind, items):
        self.kind, self.items = kind, items

    def _key(self):
        return (self.kind, self.items)


class Quoted(Value):
    def __init__(self, value, depth):
        self.value, self.depth = value, depth

    def _key(self):
        return (self.value, self.depth)


class Blank(Value):
    def _key(self):
        return ()


class Literal(Value):
    """A value that is fully described by one field."""

    def __init__(self, value):
        self.value = value

    def _key(self):
        return self.value


class Integer(Literal): pass
class Decimal(Literal): pass
class Scalar(Literal): pass
class Text(Literal): pass
class Binary(Literal): pass
class Char(Literal): pass
class Issue(Literal): pass
class File(Literal): pass
class Tag(Literal): pass
class Url(Literal): pass
class Email(Literal): pass


# Characters that end a word-like token.
_DELIMITERS = set(' \t\n\r[]()";{}')

# The named escapes ^(name), matched without regard to case.
_ESCAPE_NAMES = {'line': 10, 'tab': 9, 'page': 12, 'escape': 27, 'esc': 27,
                 'back': 8, 'del': 127, 'null': 0}

_INTEGER = re.compile(r'[+-]?\d[\d\']*\Z')
_DECIMAL = re.compile(r'[+-]?(\d[\d\']*)?[.,]?\d*([eE][+-]?\d+)?\Z')
_WORD = re.compile(r'[^\s\[\](){}";:/@\'#%$<>\\]+\Z')


class _Reader:
    def __init__(self, text):
        if '\0' in text:
            raise ReadError('NUL byte in source', text[:text.index('\0')].count('\n') + 1)
        self.text = text
        self.pos = 0

    def line_at(self, pos):
        return self.text.count('\n', 0, pos) + 1

    def fail(self, message, pos=None):
        raise ReadError(message, self.line_at(self.pos if pos is None else pos))

    # -- whitespace and comments --
    def skip_space(self):
        t, n = self.text, len(self.text)
        while self.pos < n:
            c = t[self.pos]
            if c in ' \t\n\r':
                self.pos += 1
            elif c == ';':
                nl = t.find('\n', self.pos)
                self.pos = n if nl < 0 else nl + 1
            else:
                break

    # -- arrays --
    def read_items(self, closer, open_pos):
        items = []
        while True:
            self.skip_space()
            if self.pos >= len(self.text):
                if closer:
                    self.fail('missing %s for the %s opened here' % (
                        closer, {']': 'block', ')': 'group'}[closer]), open_pos)
                return items
            c = self.text[self.pos]
            if c in '])':
                if c != closer:
                    self.fail('unexpected %s' % c)
                self.pos += 1
                return items
            items.append(self.read_value())

    def read_array(self, kind, start):
        opener = self.text[self.pos]
        cls = Block if opener == '[' else Group
        open_pos = self.pos
        self.pos += 1
        items = self.read_items(']' if opener == '[' else ')', open_pos)
        if kind == '' and self.pos < len(self.text) and self.text[self.pos] == ':':
            kind = 'set'
            self.pos += 1
        return self.finish(cls(kind, items), start)

    def finish(self, value, start):
        value.start, value.end = start, self.pos
        value.line = self.line_at(start)
        return value

    # -- strings --
    def read_escape(self):
        """Reads the escape after a caret (self.pos is on the caret)."""
        t = self.text
        start = self.pos
        self.pos += 1
        if self.pos >= len(t):
            self.fail('caret at end of text', start)
        c = t[self.pos]
        self.pos += 1
        simple = {'/': 10, '-': 9, '!': 30, '^': 94, '~': 127}
        if c in simple:
            return chr(simple[c])
        if c == '(':
            close = t.find(')', self.pos)
            inner = t[self.pos:close] if close >= 0 else ''
            if close < 0 or '\n' in inner:
                self.fail('unterminated ^( escape', start)
            self.pos = close + 1
            if re.fullmatch(r'[0-9A-Fa-f]*', inner):
                return chr(int(inner, 16) % 0x110000 if inner else 0)
            if inner.lower() in _ESCAPE_NAMES:
                return chr(_ESCAPE_NAMES[inner.lower()])
            self.fail('bad escape ^(%s)' % inner, start)
        if c == '@' or c.isascii() and c.isalpha() or c in '[\\]_':
            return chr(ord(c.upper()) - 64)
        if ord(c) >= 0x80 or c in '\r\0':
            self.fail('bad escape after caret', start)
        return c

    def read_string(self, start):
        t = self.text
        quoted = t[self.pos] == '"'
        open_pos = self.pos
        self.pos += 1
        out = []
        depth = 0
        while True:
            if self.pos >= len(t):
                self.fail('missing %s for the string opened here' % ('"' if quoted else '}'),
                          open_pos)
            c = t[self.pos]
            if c == '^':
                out.append(self.read_escape())
                continue
            if c == '\r':
                self.fail('CR in string')
            if quoted:
                if c == '"':
                    self.pos += 1
                    break
                if c == '\n':
                    self.fail('missing " for the string opened here', open_pos)
            else:
                if c == '{':
                    depth += 1
                elif c == '}':
                    if depth == 0:
                        self.pos += 1
                        break
                    depth -= 1
            out.append(c)
            self.pos += 1
        return ''.join(out)

    # -- the rest --
    def read_token_text(self):
        """Reads a run of characters up to a delimiter."""
        t = self.text
        begin = self.pos
        while self.pos < len(t) and t[self.pos] not in _DELIMITERS:
            self.pos += 1
        return t[begin:self.pos]

    def read_value(self):
        t = self.text
        start = self.pos
        c = t[self.pos]
        nxt = t[self.pos + 1] if self.pos + 1 < len(t) else ''

        if c in '[(':
            return self.read_array('', start)
        if c in ':@' and nxt in ('[', '('):
            self.pos += 1
            return self.read_array('get' if c == ':' else 'sym', start)
        if c in '"{':
            return self.finish(Text(self.read_string(start)), start)
        if c == '}':
            self.fail('unexpected }')
        if c == "'":
            depth = 0
            while self.pos < len(t) and t[self.pos] == "'":
                depth += 1
                self.pos += 1
            if self.pos >= len(t) or t[self.pos] in ' \t\n\r;])':
                self.fail('quote mark without a value', start)
            return self.finish(Quoted(self.read_value(), depth), start)
        if c == '#':
            if nxt == '{':
                return self.read_binary(start)
            if nxt == '"':
                self.pos += 1
                s = self.read_string(start)
                if len(s) != 1:
                    self.fail('a character literal must hold one character', start)
                return self.finish(Char(s), start)
            if nxt in ('[', '('):
                self.fail('construction syntax is not supported here', start)
            self.pos += 1
            body = self.read_token_text()
            if not body:
                self.fail('empty issue', start)
            return self.finish(Issue(body), start)
        if c == '%':
            self.pos += 1
            if nxt == '"':
                return self.finish(File(self.read_string(start)), start)
            body = self.read_token_text()
            if not body:
                self.fail('empty file name', start)
            return self.finish(File(body), start)
        if c == '<' and nxt and nxt not in ' \t\n\r<=>|-':
            close = t.find('>', self.pos)
            if close < 0 or '\n' in t[self.pos:close]:
                self.fail('missing > for the tag opened here', start)
            self.pos = close + 1
            return self.finish(Tag(t[start + 1:close]), start)

        text = self.read_token_text()
        if not text:
            self.fail('unexpected %r' % c)
        # A path may go on into a group or block element: a/(b).
        if text.endswith('/') and self.pos < len(t) and t[self.pos] in '([':
            self.fail('path elements other than words and numbers are not supported',
                      start)
        return self.finish(self.classify(text, start), start)

    def read_binary(self, start):
        t = self.text
        close = t.find('}', self.pos)
        if close < 0:
            self.fail('missing } for the binary opened here', start)
        digits = re.sub(r'\s', '', t[self.pos + 2:close])
        if len(digits) % 2 or not re.fullmatch(r'[0-9A-Fa-f]*', digits):
            self.fail('bad base 16 binary', start)
        self.pos = close + 1
        return self.finish(Binary(bytes.fromhex(digits)), start)

    def classify(self, text, start):
        if text == '_':
            return Blank()
        first = text[0]
        numeric = first.isdigit() or (
            first in '+-.$' and len(text) > 1 and (text[1].isdigit() or
                                                   text[1] in '.$' and len(text) > 2
                                                   and text[2].isdigit()))
        if numeric:
            if _INTEGER.match(text):
                return Integer(int(text.replace("'", '')))
            if _DECIMAL.match(text) and any(ch.isdigit() for ch in text):
                return Decimal(float(text.replace("'", '').replace(',', '.')))
            return Scalar(text)
        if '://' in text or (':' in text[1:-1] and first not in ':@'):
            return Url(text)
        if '@' in text[1:] and first != '@':
            return Email(text)

        kind = 'word'
        body = text
        if first == ':':
            kind, body = 'get', text[1:]
        elif first == '@':
            kind, body = 'sym', text[1:]
        elif text.endswith(':') and len(text) > 1:
            kind, body = 'set', text[:-1]
        if not body:
            self.fail('bad word %r' % text, start)

        if '/' in body and body != '/' and not re.fullmatch(r'/+', body):
            parts = body.split('/')
            items = []
            for i, p in enumerate(parts):
                if p == '':
                    if i != 0:
                        self.fail('empty path element in %r' % text, start)
                    items.append(Blank())
                    continue
                item = self.classify(p, start)
                if not isinstance(item, (Word, Integer, Blank)) or (
                        isinstance(item, Word) and item.kind != 'word'):
                    self.fail('bad path element %r in %r' % (p, text), start)
                items.append(item)
            return Path(kind, items)

        if not _WORD.match(body) and body not in ('/', '//') and not re.fullmatch(r'[<>=|-]+', body):
            self.fail('bad word %r' % text, start)
        return Word(kind, body)


def read(text):
    """Reads all values of a text, returns them as a list."""
    r = _Reader(text)
    return r.read_items(None, 0)


def mold_text(s):
    """Writes a text as a brace string the reader reads back as the same text."""
    out = ['{']
    for ch in s:
        o = ord(ch)
        if ch in '{}^':
            out.append('^' + ch)
        elif ch == '\t':
            out.append('^-')
        elif ch == '\n':
            out.append('^/')
        elif o < 32 or o == 127:
            out.append('^(%X)' % o)
        else:
            out.append(ch)
    out.append('}')
    return ''.join(out)
