"""Fixed numbers that C++ code and the boot code rely on.

make-boot.py checks every entry here against what it assembles from the
boot sources and fails the build when one does not hold.  This is the one
place where these numbers are written down; change a number here only
together with every piece of code that depends on it.
"""

# Kind numbers of the datatypes (section 0 and types.oxl): the C++ kind
# classes are masks and ranges over these numbers.
KINDS = [
    'void!', 'blank!', 'logic!', 'decimal!', 'percent!', 'money!', 'char!',
    'time!', 'date!', 'integer!', 'tuple!', 'pair!', 'datatype!', 'typeset!',
    'bitset!', 'map!', 'handle!', 'custom!', 'event!', 'binary!', 'text!',
    'file!', 'email!', 'url!', 'tag!', 'issue!', 'object!', 'module!',
    'error!', 'frame!', 'port!', 'varargs!', 'sym-block!', 'sym-group!',
    'sym-path!', 'sym-word!', 'block!', 'group!', 'path!', 'word!',
    'set-block!', 'set-group!', 'set-path!', 'set-word!', 'get-block!',
    'get-group!', 'get-path!', 'get-word!', 'action!', 'quoted!',
]
FIRST_KIND = 2        # kinds 0 (end) and 1 (null) are not datatypes
NUM_KINDS = 52        # OXL_MAX
# The one description the C++ code tests (REFLECT of integer!'s spec).
KIND_DESCRIPTIONS = {11: '64 bit integer'}

# Number of words in the word list (section 1).
NUM_WORDS = 610

# (symbol number, spelling, what relies on it)
SYMBOLS = [
    (1, 'nulled', 'the word of kind 1; lib variable 1'),
    (52, 'any-value!', 'built-in typeset table'),
    (53, 'any-word!', 'built-in typeset table'),
    (54, 'any-path!', 'built-in typeset table'),
    (55, 'any-number!', 'built-in typeset table'),
    (56, 'any-scalar!', 'built-in typeset table'),
    (57, 'any-series!', 'built-in typeset table'),
    (58, 'any-string!', 'built-in typeset table'),
    (59, 'any-context!', 'built-in typeset table'),
    (60, 'any-array!', 'built-in typeset table'),
    (62, 'none', 'raw deflate envelope; event with no type'),
    (75, 'self', 'SYM_SELF: the self key of selfish contexts'),
    (77, 'true', 'Startup_True_False; start-up sanity check'),
    (78, 'false', 'Startup_True_False'),
    (85, 'system', 'the system object in lib'),
    (177, '|', 'PG_Bar_Canon; PARSE alternative'),
    (204, 'let', 'LET gathering in the binder'),
    (216, 'crc32', 'CHECKSUM-CORE method'),
    (217, 'adler32', 'CHECKSUM-CORE method'),
    (257, '...', 'marker for left-out items in near'),
    (335, '--anonymous--', 'file name of source that came from no file'),
    (336, '--optimized-out--', 'head of a partly consumed variadic list'),
    (337, '~~', 'marker of the failing spot in near'),
    (343, 'zlib', 'zlib envelope'),
    (344, 'gzip', 'gzip envelope'),
    (345, 'detect', 'envelope detection'),
    (346, 'reflect', 'verb REFLECT hands to the generic hooks'),
    (379, 'open', 'start-up sanity check of the word list'),
    (430, 'Internal', 'error category'),
    (450, 'Syntax', 'error category'),
    (461, 'Script', 'error category'),
    (560, 'Math', 'error category'),
    (567, 'Access', 'error category'),
]

# PARSE keywords: one contiguous run, commands first, in this order; the
# PARSE engine tells keywords apart by a range test and a table by symbol.
PARSE_KEYWORDS_FIRST = 155
PARSE_KEYWORDS = [
    'set', 'copy', 'collect', 'keep', 'some', 'any', 'opt', 'not', 'and',
    'ahead', 'then', 'remove', 'insert', 'change', 'if', 'fail', 'reject',
    'while', 'limit', 'seek', 'mark', '??', '|', 'accept', 'break', 'return',
    'skip', 'to', 'thru', 'quote', 'literal', 'lit', 'lit-word!',
    'lit-path!', 'refinement!', 'match', 'do', 'into', 'only', 'end',
]

# Names of the hidden keys that construction from a spec gives to BLANK!s.
DUMMIES_FIRST = 195
DUMMIES = ['dummy%d' % i for i in range(1, 10)]

# The generics in the order of the generics section, with the symbol of
# each verb: the datatype hooks switch on these numbers.
GENERICS = [
    ('add', 351), ('subtract', 352), ('multiply', 353), ('divide', 354),
    ('remainder', 355), ('power', 356), ('intersect', 357), ('union', 358),
    ('difference', 359), ('negate', 360), ('complement', 361),
    ('absolute', 362), ('round', 363), ('random', 364), ('odd?', 365),
    ('even?', 366), ('skip', 181), ('at', 367), ('find', 368),
    ('select', 369), ('put', 370), ('copy', 156), ('take', 371),
    ('insert', 167), ('append', 372), ('change', 168), ('remove', 166),
    ('clear', 373), ('swap', 374), ('reverse', 375), ('sort', 376),
    ('create', 377), ('delete', 378), ('open', 379), ('close', 380),
    ('read', 381), ('write', 382), ('query', 383), ('modify', 384),
    ('on-wake-up', 385), ('rename', 386),
]

# The error catalog: categories in order, and how many ids each has.
ERROR_CATEGORIES = [
    ('Internal', 19), ('Syntax', 10), ('Script', 98), ('Math', 6),
    ('Access', 44),
]

# The native function table: its size and the entries that start-up and
# extension loading find by position.
NUM_NATIVES = 220
NATIVES = [
    (0, 'api-transient'),
    (1, 'generic'),
    (18, 'builtin-extensions'),
    (19, 'load-extension'),
    (20, 'unload-extension'),
    (215, 'checksum-core'),
]

# Slots of the system object and its inner objects (self is slot 1), as
# the C++ code reads them by position.
SYSTEM_SLOTS = [
    (('version',), 2), (('build',), 3), (('platform',), 4), (('commit',), 5),
    (('product',), 6), (('license',), 7), (('catalog',), 8),
    (('contexts',), 9), (('state',), 10), (('modules',), 11),
    (('extensions',), 12), (('codecs',), 13), (('schemes',), 14),
    (('ports',), 15), (('locale',), 16), (('options',), 17),
    (('script',), 18), (('standard',), 19), (('view',), 20), (('user',), 21),
    (('console',), 22), (('cgi',), 23),
    (('catalog', 'datatypes'), 2), (('catalog', 'actions'), 3),
    (('catalog', 'natives'), 4), (('catalog', 'errors'), 5),
    (('contexts', 'sys'), 3), (('contexts', 'lib'), 4),
    (('contexts', 'user'), 5),
    (('ports', 'pump'), 3), (('ports', 'system'), 6),
    (('ports', 'callback'), 7),
    (('options', 'current-path'), 9), (('options', 'binary-base'), 22),
    (('options', 'decimal-digits'), 23),
    (('standard', 'func-body'), 2), (('standard', 'proc-return-type'), 3),
    (('standard', 'proc-body'), 4), (('standard', 'port-actor-spec'), 5),
    (('standard', 'action-meta'), 6), (('standard', 'error'), 7),
    (('standard', 'type-spec'), 18),
    (('view', 'event-types'), 5), (('view', 'event-keys'), 6),
]

# The most frame slots a generic may have: the datatype hooks read a verb's
# arguments into an array of this size (GENERIC_MAX_ARGS in sys-ext.hpp).
GENERIC_MAX_ARGS = 11
