// PARSE: the rule engine, single-rule matching, captures and changes of
// the input, and the PARSE natives.
//
// One level of rules runs in a frame of the SUBPARSE action, pushed and
// filled by Subparse_Throws, which then calls the engine (Subparse_Core)
// directly: the frame's varlist holds the input (its index is the current
// position), the find-flags, the collection and the quote count, so the
// collector sees them, and the frame's feed is the rules.  The RETURN slot
// of the varlist serves as a second scratch cell beside the frame's spare;
// the OPERAND slot holds the operand of TO, THRU or INTO fetched from a
// word or path, read by every try of the rule and kept from the collector
// while the tries run whatever they evaluate.
//
// Matching a plain literal, a charset or TO/THRU over text makes no
// allocation: positions are codepoint indexes, and text that is all ASCII
// (its length equals its size) is read by index directly.

#include <cstdio>
#include <cstring>

#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-bind.hpp"
#include "sys-block.hpp"
#include "sys-boot.hpp"
#include "sys-compare.hpp"
#include "sys-control.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-gc.hpp"
#include "sys-trace.hpp"
#include "sys-modify.hpp"
#include "sys-native.hpp"
#include "sys-parse.hpp"
#include "sys-path.hpp"
#include "sys-protect.hpp"
#include "sys-reduce.hpp"
#include "sys-scan.hpp"
#include "sys-stack.hpp"
#include "sys-string-build.hpp"
#include "sys-string-search.hpp"
#include "sys-stubs.hpp"
#include "sys-throw.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-bitset.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-datatype.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-errfuncs.hpp"
#include "tmp-symbols.hpp"

// The natives below, whose actions the engine finds by their functions.
OXL_R N_subparse(OXLFRM *frame_);
OXL_R N_parse_accept(OXLFRM *frame_);
OXL_R N_parse_reject(OXLFRM *frame_);

namespace {

//=//// FLAGS AND RESULTS /////////////////////////////////////////////////=//

// Commands pending for the next rule.
constexpr uint32_t PF_SET = 0x1;
constexpr uint32_t PF_COPY = 0x2;
constexpr uint32_t PF_NOT = 0x4;
constexpr uint32_t PF_NOT2 = 0x8;
constexpr uint32_t PF_THEN = 0x10;
constexpr uint32_t PF_AHEAD = 0x20;
constexpr uint32_t PF_REMOVE = 0x40;
constexpr uint32_t PF_INSERT = 0x80;
constexpr uint32_t PF_CHANGE = 0x100;
constexpr uint32_t PF_LOOPING = 0x200;

constexpr uint32_t NOT_FOUND = 0xFFFFFFFF;

// Results of one try of a rule: a position (0 and up), or these.
constexpr int64_t THROWN_FLAG = -1;
constexpr int64_t END_FLAG = -2;

constexpr uint32_t MAX_REPEAT = 2147483647;

static_assert(SYM_PARSE_KEYWORD_LAST - SYM_PARSE_KEYWORD_FIRST + 1 == 40);
static_assert(SYM_SET == SYM_PARSE_KEYWORD_FIRST);
static_assert(SYM_RETURN + 1 == SYM_SKIP);
static_assert(SYM_END == SYM_PARSE_KEYWORD_LAST);
static_assert(SYM_QQ == SYM_SET + 21 and SYM_BAR == SYM_SET + 22);

inline bool Is_Match_Keyword(uint16_t sym) {
    return sym >= SYM_SKIP;  // the matching keywords follow the commands
}

// Keywords whose try takes the rule after them as its operand.
inline bool Keyword_Takes_Operand(uint16_t sym) {
    switch (sym) {
      case SYM_TO: case SYM_THRU: case SYM_QUOTE: case SYM_LITERAL:
      case SYM_LIT: case SYM_MATCH: case SYM_INTO: case SYM_DO:
        return true;
      default:
        return false;
    }
}


//=//// THE NATIVES THAT SERVE AS LABELS //////////////////////////////////=//

struct Parse_Actions {
    const OXLVAL *table;  // PG_Native_Actions the entries were found in
    OXLACT *subparse;
    OXLACT *accept;
    OXLACT *reject;
};

Parse_Actions PG_Parse_Actions = {nullptr, nullptr, nullptr, nullptr};


const Parse_Actions &Parse_Natives(void) {
    if (PG_Parse_Actions.table != PG_Native_Actions) {
        PG_Parse_Actions = {PG_Native_Actions, nullptr, nullptr, nullptr};
        for (uint32_t i = 0; i < PG_Native_Count; ++i) {
            OXLACT *act = VAL_ACTION(PG_Native_Actions + i);
            OXLDISP d = ACT_DISPATCHER(act);
            if (d == &N_subparse)
                PG_Parse_Actions.subparse = act;
            else if (d == &N_parse_accept)
                PG_Parse_Actions.accept = act;
            else if (d == &N_parse_reject)
                PG_Parse_Actions.reject = act;
        }
        if (not PG_Parse_Actions.subparse or not PG_Parse_Actions.accept
            or not PG_Parse_Actions.reject)
            panic("the PARSE natives are missing from the native table");
    }
    return PG_Parse_Actions;
}

inline bool Is_Label_Action(const OXLVAL *label, OXLACT *act) {
    return KIND_BYTE(label) == OXL_ACTION
        and ACT_DETAILS(VAL_ACTION(label)) == ACT_DETAILS(act);
}


//=//// THE LEVEL /////////////////////////////////////////////////////////=//

struct Level {
    OXLFRM *f;
    OXLFEED *feed;       // the frame's feed: the rules
    OXLVAL *out;
    OXLVAL *input;       // varlist cell: the input, its index the position
    OXLVAL *cell;        // the frame's spare: rule values fetched
    OXLVAL *cell2;       // the RETURN slot: operands and saved values
    OXLVAL *operand;     // the OPERAND slot: TO/THRU/INTO's fetched operand
    OXLARR *collection;  // KEEP's target, or null
    uint32_t find_flags;
    uint32_t num_quotes;
    uint32_t dsp_orig;
    uint8_t kind;        // the input's kind (unquoted)
};

inline OXLFEED *FEED(Level *L) { return L->feed; }
inline const RELVAL *RULE(Level *L) { return FEED(L)->value; }
inline OXLSPEC *RULES_SPECIFIER(Level *L) { return FEED(L)->specifier; }
inline bool AT_END(Level *L) { return Is_End_Cell(FEED(L)->value); }
inline void ADVANCE(Level *L) { Advance_Feed(FEED(L), false); }

inline uint32_t &POS(Level *L) { return PAYLOAD(Any, L->input).second.u32; }

inline bool Is_Array_Input(Level *L) { return ANY_ARRAY_KIND(L->kind); }
inline bool Is_Binary_Input(Level *L) { return L->kind == OXL_BINARY; }
inline bool Is_String_Input(Level *L) { return ANY_STRING_KIND(L->kind); }

inline OXLSER *INPUT_SER(Level *L) {
    return reinterpret_cast<OXLSER *>(PAYLOAD(Any, L->input).first.node);
}
inline OXLARR *INPUT_ARR(Level *L) { return static_cast<OXLARR *>(INPUT_SER(L)); }
inline OXLSTR *INPUT_STR(Level *L) { return static_cast<OXLSTR *>(INPUT_SER(L)); }

inline OXLSPEC *INPUT_SPECIFIER(Level *L) {
    return Array_Cell_Specifier(L->input);
}

// The length of an unquoted input in its units: codepoints of a string,
// bytes of a binary (of a string seen as one too), cells of an array.
inline uint32_t Input_Len_Of(const RELVAL *input) {
    OXLSER *s = reinterpret_cast<OXLSER *>(PAYLOAD(Any, input).first.node);
    if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
        Fail_Series_Data_Freed();
    if (ANY_STRING_KIND(KIND_BYTE(input)))
        return STR_LEN(static_cast<OXLSTR *>(s));
    return SER_USED(s);
}

inline uint32_t INPUT_LEN(Level *L) { return Input_Len_Of(L->input); }

inline bool Is_Cased(Level *L) { return (L->find_flags & AM_FIND_CASE) != 0; }

// The bytes of the codepoint at a string index.
inline const uint8_t *Str_At_Index(OXLSTR *s, uint32_t index) {
    if (STR_LEN(s) == STR_SIZE(s))
        return STR_HEAD(s) + index;
    return STR_AT(s, index);
}

inline uint32_t Codepoint_At(OXLSTR *s, uint32_t index) {
    const uint8_t *bp = Str_At_Index(s, index);
    if (*bp < 0x80)
        return *bp;
    uint32_t c;
    Next_UTF8_Codepoint(bp, &c);
    return c;
}

inline uint32_t Upper_Case(uint32_t c) {
    return c < UNICODE_CASES ? Upper_Cases[c] : c;
}

inline bool Same_Codepoint(uint32_t a, uint32_t b, bool cased) {
    if (a == b)
        return true;
    return not cased and Upper_Case(a) == Upper_Case(b);
}

// Whether the word cell is a plain, unquoted `|`.
inline bool Is_Bar(const RELVAL *v) {
    return KIND_BYTE(v) == OXL_WORD and VAL_WORD_SYM(v) == SYM_BAR;
}

// Every rule step counts as an evaluator step: the tick advances and a
// requested break at this tick is honoured.
inline void Tick_Step(Level *L) {
    uint64_t tick = TG_Eval_Tick;  // read once: the stores below may alias
    tick += tick < TICK_MAX ? 1 : 0;  // (without a branch)
    TG_Eval_Tick = tick;
    L->f->tick = tick;
    // A break is requested when the break tick is not 0: at it or later.
    if (TG_Break_Tick - 1 < tick) {
        printf("BREAKING AT TICK %u\n", static_cast<unsigned>(TG_Eval_Tick));
        printf("in subparse, %s line %d\n", Frame_File_UTF8(L->f), Frame_Line(L->f));
        fflush(stdout);
        TG_Break_Tick = 0;
        Break_Into_Debugger_If_Attached();
    }
}

// The signal countdown; true when servicing signals started a throw (a
// halt), which is then in L->out.
inline bool Signals_Throw(Level *L) {
    return Countdown_Signals_Throws(L->out);
}


// The tick and the signal countdown after `steps` steps taken at once.
inline bool Signals_Throw_After(Level *L, uint32_t steps) {
    uint64_t room = TICK_MAX - TG_Eval_Tick;
    if (steps > 1)
        TG_Eval_Tick += (steps - 1 < room) ? steps - 1 : room;
    Tick_Step(L);
    int32_t count = Eval_Count.load(std::memory_order_relaxed);
    int32_t cut = steps > 0x40000000 ? 0x40000000 : static_cast<int32_t>(steps);
    count = count > INT32_MIN + cut ? count - cut : INT32_MIN;
    Eval_Count.store(count, std::memory_order_relaxed);
    return count <= 0 and Do_Signals_Throws(L->out);
}

// Whether a bitset holds n: its raw bit, or (uncased, below U+2E00) that
// of n's lower or upper case form; inverted for a negated bitset.
inline bool Bitset_Has(const uint8_t *bytes, uint32_t size, bool negated, uint32_t n, bool uncased) {
    auto raw = [bytes, size](uint32_t b) {
        return b / 8 < size and (bytes[b / 8] & (0x80 >> (b % 8))) != 0;
    };
    bool found = raw(n);
    if (not found and uncased and n < UNICODE_CASES)
        found = raw(Lower_Cases[n]) or raw(Upper_Cases[n]);
    return found != negated;
}

// Which ASCII codepoints a bitset matches, as 128 bits: what Bitset_Has
// answers for each of them, worked out once so that a run of ASCII text
// is matched by one shift and test per byte.  The words hold the bitset's
// first 16 bytes as they lie in memory (little-endian), so codepoint c is
// bit (c % 64) ^ 7 of word c / 64: a byte's top bit is its first codepoint.
struct Ascii_Mask {
    uint64_t word[2];
    bool Has(uint32_t c) const {  // c below 0x80
        return ((word[c >> 6] >> ((c & 63) ^ 7)) & 1) != 0;
    }
};

// The bits of the letters A-Z and a-z in the second word of the mask.
constexpr uint64_t Ascii_Letter_Bits = [] {
    uint64_t bits = 0;
    for (uint32_t c = 'A'; c <= 'Z'; ++c)
        bits |= uint64_t{1} << ((c & 63) ^ 7);
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        bits |= uint64_t{1} << ((c & 63) ^ 7);
    return bits;
}();

[[gnu::always_inline]] inline Ascii_Mask Ascii_Mask_Of(const uint8_t *bytes, uint32_t size, bool negated, bool uncased) {
    Ascii_Mask m{{0, 0}};
    if (size >= 16)
        memcpy(m.word, bytes, 16);
    else {
        uint32_t i = 0;
        if (size >= 8) {
            memcpy(m.word, bytes, 8);
            i = 8;
        }
        for (; i < size; ++i)
            m.word[i / 8] |= uint64_t{bytes[i]} << (8 * (i % 8));
    }
    if (uncased) {
        // The lower and upper case forms of an ASCII codepoint are itself
        // or, for a letter, its other case: 0x20 away, 32 bits away here.
        uint64_t w = m.word[1];
        m.word[1] = w | (((w >> 32) | (w << 32)) & Ascii_Letter_Bits);
    }
    if (negated) {
        m.word[0] = ~m.word[0];
        m.word[1] = ~m.word[1];
    }
    return m;
}

// Up to max repeats of a CHAR! or BITSET! rule over text from *pos: the
// count matched; *pos moves past them.  Runs of ASCII are walked byte by
// byte in a tight loop; other codepoints are decoded one at a time.
[[gnu::always_inline]] inline uint32_t Repeat_Char_Rule(Level *L, uint32_t *pos, const RELVAL *rule, uint32_t max) {
    OXLSTR *s = INPUT_STR(L);
    uint32_t len = INPUT_LEN(L);
    uint32_t p = *pos;
    if (p >= len)
        return 0;
    uint32_t room = len - p;  // the most characters tried
    if (max < room)
        room = max;
    bool uncased = not Is_Cased(L);
    const uint8_t *bp = Str_At_Index(s, p);
    uint32_t count = 0;

    if (KIND_BYTE(rule) == OXL_CHAR) {
        uint32_t want = Cell_Codepoint_Ref(rule);
        uint32_t want_up = uncased ? Upper_Case(want) : want;
        while (count < room) {
            uint32_t c = *bp;
            if (c < 0x80) {
                // (An ASCII letter may be the upper case of another
                // codepoint's: `s` of U+017F.)
                if (c != want and (not uncased or Upper_Cases[c] != want_up))
                    break;
                ++bp;
            }
            else {
                bp = Next_UTF8_Codepoint(bp, &c);
                if (c != want and (not uncased or Upper_Case(c) != want_up))
                    break;
            }
            ++count;
        }
    }
    else {
        const OXLSER *bits = Cell_Bitset(rule);
        const uint8_t *bytes = Series_Data_Raw(bits);
        uint32_t size = SER_USED(bits);
        bool negated = BITS_NOT(bits);
        Ascii_Mask mask = Ascii_Mask_Of(bytes, size, negated, uncased);
        while (count < room) {
            uint32_t c = *bp;
            if (c < 0x80) {
                if (not mask.Has(c))
                    break;
                ++bp;
            }
            else {
                bp = Next_UTF8_Codepoint(bp, &c);
                if (not Bitset_Has(bytes, size, negated, c, uncased))
                    break;
            }
            ++count;
        }
    }
    *pos = p + count;
    return count;
}


//=//// FETCHING RULE VALUES //////////////////////////////////////////////=//

uint16_t Keyword_Sym(const RELVAL *v) {
    if (KIND_BYTE(v) != OXL_WORD)
        return 0;
    uint16_t sym = VAL_WORD_SYM(v);
    if (sym < SYM_PARSE_KEYWORD_FIRST or sym > SYM_PARSE_KEYWORD_LAST)
        return 0;
    return sym;
}

// What a rule stands for: a keyword itself, a word's variable or a path's
// value (into cell), any other rule itself.
const RELVAL *Get_Parse_Value(OXLVAL *cell, const RELVAL *rule, OXLSPEC *specifier) {
    uint8_t k = KIND_BYTE(rule);
    if (k == OXL_WORD) {
        if (Keyword_Sym(rule))
            return rule;
        Copy_Word_Var_May_Fail(cell, rule, specifier);
        if (Is_Nulled(cell) or KIND_BYTE(cell) == OXL_VOID)
            fail(Error_No_Value_Core(rule, specifier));  // unset
        return cell;
    }
    if (k == OXL_PATH) {
        if (Eval_Path_Throws_Core(
            cell, nullptr, Cell_Array(rule), 0,
            Specifier_Of_Item(specifier, rule), nullptr, EVAL_MASK_DEFAULT
        )){
            fail(Error_No_Catch_For_Throw(cell));
        }
        if (Is_Nulled(cell))
            fail(Error_No_Value_Core(rule, specifier));
        return cell;
    }
    return rule;
}

// Evaluates a GROUP! or GET-GROUP! rule into cell.  Returns THROWN_FLAG
// (the throw moved to L->out), 0 for an invisible group, 1 when cell holds
// a GET-GROUP!'s product that serves as the rule.
int Process_Group_For_Parse(Level *L, OXLVAL *cell, const RELVAL *group) {
    uint8_t k = KIND_BYTE(group);
    if (Eval_Any_Array_At_Throws(cell, group, Specifier_Of_Item(RULES_SPECIFIER(L), group))) {
        Move_Thrown(L->out, cell);
        return THROWN_FLAG;
    }
    // The code may have shortened the input.
    uint32_t len = INPUT_LEN(L);
    if (POS(L) != NOT_FOUND and POS(L) > len)
        POS(L) = len;
    if (k == OXL_GROUP or Is_Nulled(cell))
        return 0;
    return 1;
}


//=//// ERRORS ////////////////////////////////////////////////////////////=//

[[noreturn]] void Fail_Parse_Variable(const RELVAL *rule, OXLSPEC *specifier) {
    Local_Cell v;
    Derelativize_Cell(&v, rule, specifier);
    fail(Error_Parse_Variable(&v));
}

[[noreturn]] void Fail_Parse_Command(const RELVAL *rule, OXLSPEC *specifier) {
    Local_Cell v;
    Derelativize_Cell(&v, rule, specifier);
    fail(Error_Parse_Command(&v));
}

[[noreturn]] void Fail_Parse_Series(const RELVAL *value) {
    Local_Cell v;
    Derelativize_Cell(&v, value, SPECIFIED);
    fail(Error_Parse_Series(&v));
}


//=//// MARKS, SEEKS AND ASSIGNMENTS ///////////////////////////////////////=//

// Assigns a value to the variable of a WORD! or SET-WORD!.
void Set_Parse_Var(const RELVAL *word, OXLSPEC *specifier, const RELVAL *value) {
    RELVAL *var = Word_Var_For_Overwrite_May_Fail(word, specifier);
    Copy_Cell_Value(var, value);
}

// Stores the input at the current position (with its quote levels) in the
// target: a word's variable or through a path.
void Handle_Mark_Rule(Level *L, const RELVAL *target, OXLSPEC *specifier) {
    uint8_t k = KIND_BYTE(target);
    Derelativize_Cell(L->cell2, L->input, SPECIFIED);
    Add_Quote_Levels(L->cell2, L->num_quotes);
    if (k == OXL_WORD or k == OXL_SET_WORD) {
        Set_Parse_Var(target, specifier, L->cell2);
        return;
    }
    if (k == OXL_PATH or k == OXL_SET_PATH) {
        Local_Cell scratch;
        if (Eval_Path_Throws_Core(
            &scratch, nullptr, Cell_Array(target), 0,
            Specifier_Of_Item(specifier, target), L->cell2, EVAL_MASK_DEFAULT
        )){
            fail(Error_No_Catch_For_Throw(&scratch));
        }
        return;
    }
    Fail_Parse_Variable(target, specifier);
}

// Moves the position to what the target names: an integer (1-based), or a
// series value over the input's own series.
void Handle_Seek_Rule(Level *L, const RELVAL *target, OXLSPEC *specifier) {
    uint8_t k = KIND_BYTE(target);
    const RELVAL *v;
    if (k == OXL_WORD or k == OXL_GET_WORD) {
        v = Word_Var_May_Fail(target, specifier);
    }
    else if (k == OXL_PATH or k == OXL_GET_PATH) {
        if (Eval_Path_Throws_Core(
            L->cell2, nullptr, Cell_Array(target), 0,
            Specifier_Of_Item(specifier, target), nullptr, EVAL_MASK_DEFAULT
        )){
            fail(Error_No_Catch_For_Throw(L->cell2));
        }
        v = L->cell2;
    }
    else
        v = target;

    uint8_t vk = KIND_BYTE(v);
    uint32_t len = INPUT_LEN(L);
    if (vk == OXL_INTEGER) {
        int64_t i = Cell_Int64(v);
        if (i < 1)
            fail("Cannot SEEK a negative integer position");
        POS(L) = i - 1 > len ? len : static_cast<uint32_t>(i - 1);
        return;
    }
    if (vk < OXL_64 and ANY_SERIES_KIND(vk)) {
        if (PAYLOAD(Any, v).first.node != PAYLOAD(Any, L->input).first.node)
            fail("Switching PARSE series is not allowed");
        uint32_t i = VAL_INDEX(v);
        POS(L) = i > len ? len : i;
        return;
    }
    Fail_Parse_Series(v);
}


//=//// TEXT AT A POSITION /////////////////////////////////////////////////=//

// A BINARY! or text rule that must sit right at pos, through the series
// search (which reads the input's index, so pos stands in for it).
int64_t Match_Sequence_At(Level *L, uint32_t pos, const RELVAL *rule) {
    uint32_t saved = POS(L);
    POS(L) = pos;
    uint32_t mlen;
    int32_t i = Find_In_Any_Sequence(
        &mlen, L->input, rule, (L->find_flags & AM_FIND_CASE) | AM_FIND_MATCH);
    POS(L) = saved;
    if (i < 0)
        return END_FLAG;
    return static_cast<int64_t>(i) + mlen;
}

// Whether the text of a string rule (a TAG! with its angle brackets) sits
// at pos in the string input: the position after it, or END_FLAG.  Compared
// in place, caseless through the case folding unless AM_FIND_CASE; an
// empty text is never found.
[[gnu::always_inline]] inline int64_t Match_Text_At(Level *L, uint32_t pos, const RELVAL *rule) {
    OXLSTR *s = INPUT_STR(L);
    const uint8_t *bp = Str_At_Index(s, pos);
    const uint8_t *tail = STR_TAIL(s);
    OXLSTR *pat = Cell_String_Series(rule);
    uint32_t pat_index = VAL_INDEX(rule);
    if (pat_index >= STR_LEN(pat) and KIND_BYTE(rule) != OXL_TAG)
        return END_FLAG;
    const uint8_t *pp = pat_index >= STR_LEN(pat) ? STR_TAIL(pat) : Str_At_Index(pat, pat_index);
    const uint8_t *ptail = STR_TAIL(pat);
    bool cased = Is_Cased(L);
    bool tag = KIND_BYTE(rule) == OXL_TAG;
    uint32_t n = 0;
    if (tag) {
        if (bp >= tail or *bp != '<')
            return END_FLAG;
        ++bp;
        ++n;
    }
    if (cased) {
        // Equal UTF-8 bytes are equal codepoints, one for one: compared as
        // bytes (in line: most rules are short, a call costs more).
        size_t psize = static_cast<size_t>(ptail - pp);
        if (static_cast<size_t>(tail - bp) < psize)
            return END_FLAG;
        for (size_t i = 0; i < psize; ++i)
            if (bp[i] != pp[i])
                return END_FLAG;
        bp += psize;
        n += pat_index < STR_LEN(pat) ? STR_LEN(pat) - pat_index : 0;
        pp = ptail;
    }
    while (pp < ptail) {
        if (bp >= tail)
            return END_FLAG;
        uint32_t c1, c2;
        if (*pp < 0x80)
            c1 = *pp++;
        else
            pp = Next_UTF8_Codepoint(pp, &c1);
        if (*bp < 0x80)
            c2 = *bp++;
        else
            bp = Next_UTF8_Codepoint(bp, &c2);
        if (c1 != c2 and Fold_Case(c1) != Fold_Case(c2))
            return END_FLAG;  // cased text was compared whole above
        ++n;
    }
    if (tag) {
        if (bp >= tail or *bp != '>')
            return END_FLAG;
        ++n;
    }
    return pos + n;
}


// Up to maxcount repeats of a text rule over text from *pos, counted in
// *count, as the general loop of tries does them; *pos becomes NOT_FOUND
// when a try fails below mincount.  Returns the number of tries.
[[gnu::noinline]] uint32_t Repeat_Text_Rule(
    Level *L, uint32_t *pos, uint32_t *count, const RELVAL *rule,
    uint32_t mincount, uint32_t maxcount, bool looping)
{
    uint32_t ilen = INPUT_LEN(L);
    uint32_t p = *pos;
    uint32_t n = *count;
    uint32_t tries = 0;
    while (n < maxcount) {
        ++tries;
        int64_t r = p < ilen ? Match_Text_At(L, p, rule) : END_FLAG;
        if (r == END_FLAG) {
            if (n < mincount)
                p = NOT_FOUND;
            break;
        }
        ++n;
        bool moved = static_cast<uint32_t>(r) != p;
        p = static_cast<uint32_t>(r);
        if (looping and p >= ilen)
            break;
        if (not moved and n >= mincount)
            break;
    }
    *pos = p;
    *count = n;
    return tries;
}


//=//// THE DATATYPE SCAN OVER TEXT ///////////////////////////////////////=//

// Scans one value from the text at pos; on a match of the datatype or
// typeset, leaves it on the data stack and returns the position after it.
int64_t Scan_Typed_Value(Level *L, uint32_t pos, const RELVAL *rule) {
    const uint8_t *bp;
    size_t size;
    if (Is_Binary_Input(L)) {
        OXLSER *bin = INPUT_SER(L);
        bp = Series_Data_Raw(bin) + pos;
        size = SER_USED(bin) - pos;
        // The scanner takes text up to a zero byte only.
        const void *zero = memchr(bp, 0, size);
        if (zero)
            size = static_cast<const uint8_t *>(zero) - bp;
    }
    else {
        OXLSTR *s = INPUT_STR(L);
        bp = Str_At_Index(s, pos);
        size = STR_TAIL(s) - bp;
    }
    if (size == 0)
        return END_FLAG;

    uint32_t dsp = DSP;
    OXLSCAN ss;
    Init_Scan_State(&ss, Canon_Of_Symbol(SYM_ANONYMOUS), 1, bp, size);
    ss.scan_flags |= SCAN_FLAG_NEXT | SCAN_FLAG_ONLY | SCAN_FLAG_RELAXED;
    Scan_To_Stack_Relaxed(&ss);

    if (DSP != dsp + 1) {
        Trim_Data_Stack_To(dsp);
        return END_FLAG;
    }
    const RELVAL *v = DS_AT(DSP);
    Oxl_Kind kind = VAL_TYPE(v);
    bool ok;
    if (CELL_KIND(v) == OXL_ERROR)
        ok = false;
    else if (KIND_BYTE(rule) == OXL_DATATYPE)
        ok = VAL_TYPE_KIND(rule) == kind;
    else
        ok = TYPE_CHECK(rule, kind);
    if (not ok) {
        Trim_Data_Stack_To(dsp);
        return END_FLAG;
    }
    const uint8_t *after = ss.begin ? ss.begin : bp + size;
    if (after > bp + size)
        after = bp + size;
    if (Is_Binary_Input(L))
        return pos + (after - bp);
    return pos + Count_UTF8_Codepoints(bp, after - bp);
}


//=//// ONE RULE //////////////////////////////////////////////////////////=//

OXL_R Subparse_Core(OXLFRM *f, uint32_t known_len);
void Begin_Subparse(
    OXLFRM *f, OXLVAL *out, OXLFEED *rules, OXLARR *opt_collection,
    uint32_t find_flags);
inline bool Run_Subparse_Throws(
    OXLFRM *f, bool *interrupted, const RELVAL *input, OXLSPEC *input_specifier,
    OXLARR *opt_collection, uint32_t at = NOT_FOUND,
    uint32_t known_len = NOT_FOUND);
void Rewind_Subparse(OXLFRM *f, const RELVAL *block, OXLSPEC *specifier);
void End_Subparse(OXLFRM *f);

bool Nested_Block_Throws(
    Level *L, bool *interrupted, int64_t *result, uint32_t pos,
    const RELVAL *block, OXLSPEC *specifier);

// One try of a rule that is no keyword at the position.  Returns the new
// position, END_FLAG or THROWN_FLAG.
int64_t Parse_One_Rule(Level *L, uint32_t pos, const RELVAL *rule, OXLSPEC *specifier) {
    uint8_t k = KIND_BYTE(rule);
    if (k == OXL_GROUP or k == OXL_GET_GROUP) {
        OXLVAL *product = rule == L->cell ? L->cell2 : L->cell;
        uint32_t saved = POS(L);
        POS(L) = pos;
        int r = Process_Group_For_Parse(L, product, rule);
        pos = POS(L);
        POS(L) = saved;
        if (r == THROWN_FLAG)
            return THROWN_FLAG;
        if (r == 0)
            return pos;  // invisible: a match of nothing
        rule = product;
        specifier = SPECIFIED;
        k = KIND_BYTE(rule);
    }

    uint32_t len = INPUT_LEN(L);
    if (pos >= len and k != OXL_BLANK and k != OXL_LOGIC and k != OXL_BLOCK)
        return END_FLAG;

    switch (k) {
      case OXL_BLANK:
        return pos;
      case OXL_LOGIC:
        return VAL_LOGIC(rule) ? static_cast<int64_t>(pos) : END_FLAG;
      case OXL_INTEGER:
        fail("Non-rule-count INTEGER! in PARSE must be literal, use QUOTE");
      case OXL_BLOCK: {
        bool interrupted;
        int64_t result;
        if (Nested_Block_Throws(L, &interrupted, &result, pos, rule, specifier))
            return THROWN_FLAG;
        return result; }
      default:
        break;
    }

    if (Is_String_Input(L)) {
        OXLSTR *s = INPUT_STR(L);
        switch (k) {
          case OXL_CHAR: {
            uint32_t c = Codepoint_At(s, pos);
            if (Same_Codepoint(c, Cell_Codepoint_Ref(rule), Is_Cased(L)))
                return pos + 1;
            return END_FLAG; }
          case OXL_BITSET:
            if (Check_Bit(Cell_Bitset(rule), Codepoint_At(s, pos), not Is_Cased(L)))
                return pos + 1;
            return END_FLAG;
          case OXL_DATATYPE:
          case OXL_TYPESET:
            return Scan_Typed_Value(L, pos, rule);
          case OXL_TEXT: case OXL_FILE: case OXL_EMAIL: case OXL_TAG:
            return Match_Text_At(L, pos, rule);
          case OXL_BINARY:
            return Match_Sequence_At(L, pos, rule);
          default:
            fail(Error_Parse_Rule());
        }
    }

    if (Is_Binary_Input(L)) {
        OXLSER *bin = INPUT_SER(L);
        const uint8_t *bp = Series_Data_Raw(bin) + pos;
        switch (k) {
          case OXL_CHAR: {
            uint8_t enc[4];
            uint32_t c = Cell_Codepoint_Ref(rule);
            uint32_t n = static_cast<uint32_t>(Write_Codepoint_UTF8(enc, c) - enc);
            if (len - pos < n or memcmp(bp, enc, n) != 0)
                return END_FLAG;
            return pos + n; }
          case OXL_BITSET:
            if (Check_Bit(Cell_Bitset(rule), *bp, not Is_Cased(L)))
                return pos + 1;
            return END_FLAG;
          case OXL_DATATYPE:
          case OXL_TYPESET:
            return Scan_Typed_Value(L, pos, rule);
          case OXL_BINARY: case OXL_TEXT: case OXL_FILE: case OXL_EMAIL:
          case OXL_TAG:
            return Match_Sequence_At(L, pos, rule);
          default:
            fail(Error_Parse_Rule());
        }
    }

    // Array input: the item at pos.
    const RELVAL *item = ARR_AT(INPUT_ARR(L), pos);
    switch (k) {
      case OXL_DATATYPE:
        return VAL_TYPE(item) == VAL_TYPE_KIND(rule) ? static_cast<int64_t>(pos + 1) : END_FLAG;
      case OXL_TYPESET:
        return TYPE_CHECK(rule, VAL_TYPE(item)) ? static_cast<int64_t>(pos + 1) : END_FLAG;
      case OXL_WORD: {
        uint16_t sym = Keyword_Sym(rule);
        uint8_t ik = KIND_BYTE(item);
        switch (sym) {
          case SYM_LIT_WORD_X:
            return ik == OXL_64 + OXL_WORD ? static_cast<int64_t>(pos + 1) : END_FLAG;
          case SYM_LIT_PATH_X:
            return ik == OXL_64 + OXL_PATH ? static_cast<int64_t>(pos + 1) : END_FLAG;
          case SYM_REFINEMENT_X:
            return IS_REFINEMENT(item) ? static_cast<int64_t>(pos + 1) : END_FLAG;
          default:
            break;
        }
        if (sym != 0)
            fail(Error_Parse_Rule());
        break; }
      default:
        break;
    }

    bool strict = Is_Cased(L);
    if (k >= OXL_64 or k == OXL_QUOTED) {
        Local_Cell unquoted;
        Derelativize_Cell(&unquoted, rule, specifier);
        Remove_Quote_Levels(&unquoted, 1);
        return Cmp_Value(item, &unquoted, strict) == 0
            ? static_cast<int64_t>(pos + 1) : END_FLAG;
    }
    return Cmp_Value(item, rule, strict) == 0 ? static_cast<int64_t>(pos + 1) : END_FLAG;
}


//=//// TO AND THRU ///////////////////////////////////////////////////////=//

// TO or THRU a TEXT! over all-ASCII text: with /CASE the pattern's bytes
// are searched as they are (memmem; a pattern with other codepoints is
// never found), else an all-ASCII pattern is compared through the case
// folding byte by byte.  False when neither applies: the general search
// then answers.
bool To_Thru_Ascii_Text(int64_t *result, Level *L, uint32_t pos, const RELVAL *rule, bool is_thru) {
    OXLSTR *s = INPUT_STR(L);
    uint32_t len = STR_LEN(s);
    if (len != STR_SIZE(s))
        return false;
    OXLSTR *pat = Cell_String_Series(rule);
    uint32_t pat_index = VAL_INDEX(rule);
    if (pat_index >= STR_LEN(pat)) {
        *result = END_FLAG;  // an empty pattern is never found
        return true;
    }
    uint32_t pat_len = STR_LEN(pat) - pat_index;
    const uint8_t *pp = Str_At_Index(pat, pat_index);
    size_t psize = static_cast<size_t>(STR_TAIL(pat) - pp);
    const uint8_t *head = STR_HEAD(s);
    int64_t found = END_FLAG;
    if (pos < len and psize <= len - pos) {
        if (Is_Cased(L)) {
            const void *at = memmem(head + pos, len - pos, pp, psize);
            if (at)
                found = static_cast<const uint8_t *>(at) - head;
        }
        else {
            if (psize != pat_len)
                return false;  // caseless: other codepoints may fold to ASCII
            uint32_t first = Fold_Cases[pp[0]];
            for (uint32_t i = pos; i <= len - psize; ++i) {
                if (Fold_Cases[head[i]] != first)
                    continue;
                uint32_t n = 1;
                while (n < psize and Fold_Cases[head[i + n]] == Fold_Cases[pp[n]])
                    ++n;
                if (n == psize) {
                    found = i;
                    break;
                }
            }
        }
    }
    if (found == END_FLAG)
        *result = END_FLAG;
    else
        *result = is_thru ? found + pat_len : found;
    return true;
}

int64_t To_Thru_Non_Block_Rule(Level *L, uint32_t pos, const RELVAL *rule, bool is_thru) {
    uint8_t k = KIND_BYTE(rule);
    uint32_t len = INPUT_LEN(L);
    if (k == OXL_BLANK)
        return pos;
    if (k == OXL_LOGIC)
        return VAL_LOGIC(rule) ? static_cast<int64_t>(pos) : END_FLAG;
    if (Keyword_Sym(rule) == SYM_END)
        return len;

    if (not Is_Array_Input(L)) {
        // What the string and binary searches take.
        bool searchable = k == OXL_CHAR or k == OXL_BITSET or k == OXL_BINARY
            or (k < OXL_64 and ANY_STRING_KIND(k))
            or (k == OXL_INTEGER and Is_Binary_Input(L));
        if (not searchable)
            fail(Error_Parse_Rule());
        if (Is_String_Input(L) and k == OXL_CHAR) {
            // A plain walk: no search set-up for one codepoint.
            uint32_t c = Cell_Codepoint_Ref(rule);
            OXLSTR *s = INPUT_STR(L);
            bool cased = Is_Cased(L);
            if (STR_LEN(s) == STR_SIZE(s)) {
                const uint8_t *bp = STR_HEAD(s);
                if (cased) {
                    // All-ASCII text holds no other codepoint.
                    const void *at = c < 0x80 ? memchr(bp + pos, static_cast<int>(c), len - pos) : nullptr;
                    if (at == nullptr)
                        return END_FLAG;
                    uint32_t i = static_cast<uint32_t>(static_cast<const uint8_t *>(at) - bp);
                    return is_thru ? i + 1 : i;
                }
                uint32_t up = Upper_Case(c);
                for (uint32_t i = pos; i < len; ++i)
                    if (bp[i] == c or Upper_Cases[bp[i]] == up)
                        return is_thru ? i + 1 : i;
                return END_FLAG;
            }
        }
        if (Is_String_Input(L) and k == OXL_BITSET) {
            // A walk over the bytes: ASCII through the charset's mask,
            // other codepoints decoded and tested one by one.
            const OXLSER *bits = Cell_Bitset(rule);
            const uint8_t *bytes = Series_Data_Raw(bits);
            uint32_t size = SER_USED(bits);
            bool negated = BITS_NOT(bits);
            bool uncased = not Is_Cased(L);
            Ascii_Mask mask = Ascii_Mask_Of(bytes, size, negated, uncased);
            const uint8_t *bp = Str_At_Index(INPUT_STR(L), pos);
            for (uint32_t i = pos; i < len; ++i) {
                uint32_t c = *bp;
                bool found;
                if (c < 0x80) {
                    found = mask.Has(c);
                    ++bp;
                }
                else {
                    bp = Next_UTF8_Codepoint(bp, &c);
                    found = Bitset_Has(bytes, size, negated, c, uncased);
                }
                if (found)
                    return is_thru ? i + 1 : i;
            }
            return END_FLAG;
        }
        if (Is_String_Input(L) and k == OXL_TEXT) {
            int64_t r;
            if (To_Thru_Ascii_Text(&r, L, pos, rule, is_thru))
                return r;
        }
        uint32_t saved = POS(L);
        POS(L) = pos;
        uint32_t mlen;
        int32_t i = Find_In_Any_Sequence(&mlen, L->input, rule, L->find_flags & AM_FIND_CASE);
        POS(L) = saved;
        if (i < 0)
            return END_FLAG;
        return is_thru ? static_cast<int64_t>(i) + mlen : i;
    }

    Local_Cell pattern;
    Derelativize_Cell(&pattern, rule, SPECIFIED);
    if (KIND_BYTE(&pattern) >= OXL_64)
        Remove_Quote_Levels(&pattern, 1);
    int32_t i = Find_In_Array(
        INPUT_ARR(L), pos, len, &pattern, 1,
        AM_FIND_ONLY | (L->find_flags & AM_FIND_CASE), 1);
    if (i < 0)
        return END_FLAG;
    return is_thru ? i + 1 : i;
}

int64_t To_Thru_Alternates(
    Level *L, uint32_t pos, const RELVAL *head, OXLSPEC *specifier,
    uint32_t len, bool is_thru);

// Holds an array for the scope (unless something holds it already), so
// that a change to it fails series-held; released however the scope ends.
struct Array_Hold {
    OXLARR *array;
    bool took;
    explicit Array_Hold(OXLARR *a)
        : array(a), took(not Get_Series_Info(a, SERIES_INFO_HOLD))
    {
        if (took)
            Set_Series_Info(array, SERIES_INFO_HOLD);
    }
    ~Array_Hold() {
        if (took)
            Clear_Series_Info(array, SERIES_INFO_HOLD);
    }
    Array_Hold(const Array_Hold &) = delete;
    Array_Hold &operator=(const Array_Hold &) = delete;
};

int64_t To_Thru_Block_Rule(
    Level *L, uint32_t pos, const RELVAL *block, OXLSPEC *block_specifier, bool is_thru)
{
    uint32_t len = INPUT_LEN(L);
    OXLSPEC *specifier = Specifier_Of_Item(block_specifier, block);
    const RELVAL *head = Cell_Array_At(block);

    // The walk reads the block's cells in place: the array is held, so
    // a group among the alternatives cannot move them by changing it, and
    // guarded, for the cell it came from may be overwritten by a group.
    OXLARR *array = Cell_Array(block);
    Array_Hold hold(array);
    Push_Guard_Node(array);
    int64_t r = To_Thru_Alternates(L, pos, head, specifier, len, is_thru);
    Drop_Guard_Node(array);
    return r;
}

int64_t To_Thru_Alternates(
    Level *L, uint32_t pos, const RELVAL *head, OXLSPEC *specifier,
    uint32_t len, bool is_thru)
{

    for (uint32_t p = pos; p <= len; ++p) {
        const RELVAL *blk = head;
        while (not Is_End_Cell(blk)) {
            if (Is_Bar(blk))
                fail(Error_Parse_Rule());

            const RELVAL *rule = blk;
            OXLSPEC *rspec = specifier;
            uint8_t k = KIND_BYTE(rule);
            if (k == OXL_GROUP or k == OXL_GET_GROUP) {
                uint32_t saved = POS(L);
                POS(L) = p;
                int r = Process_Group_For_Parse(L, L->cell2, rule);
                POS(L) = saved;
                if (r == THROWN_FLAG)
                    return THROWN_FLAG;
                len = INPUT_LEN(L);
                if (r == 0) {
                    ++blk;
                    continue;
                }
                rule = L->cell2;
                rspec = SPECIFIED;
                k = KIND_BYTE(rule);
            }

            uint16_t sym = Keyword_Sym(rule);
            if (sym != 0) {
                if (sym == SYM_END) {
                    if (p == len)
                        return len;
                    goto next_alternate;
                }
                if (sym == SYM_QUOTE or sym == SYM_LITERAL or sym == SYM_LIT) {
                    if (rule != blk)
                        fail(Error_Parse_Rule());
                    ++blk;
                    if (Is_End_Cell(blk))
                        fail(Error_Parse_Rule());
                    rule = blk;
                    if (not Is_Array_Input(L))
                        fail(Error_Parse_Rule());
                    if (p < len and Cmp_Value(ARR_AT(INPUT_ARR(L), p), rule, Is_Cased(L)) == 0)
                        return is_thru ? p + 1 : p;
                    goto next_alternate;
                }
                fail(Error_Parse_Rule());
            }
            if (k == OXL_WORD or k == OXL_PATH) {
                rule = Get_Parse_Value(L->cell2, rule, rspec);
                rspec = SPECIFIED;
                k = KIND_BYTE(rule);
            }

            if (Is_Array_Input(L)) {
                if (k < OXL_64 and ANY_ARRAY_KIND(k))
                    fail(Error_Parse_Rule());
                int64_t r = Parse_One_Rule(L, p, rule, rspec);
                if (r == THROWN_FLAG)
                    return THROWN_FLAG;
                if (r != END_FLAG)
                    return is_thru ? r : r - 1;
            }
            else if (Is_Binary_Input(L)) {
                if (p < len) {
                    OXLSER *bin = INPUT_SER(L);
                    const uint8_t *bp = Series_Data_Raw(bin) + p;
                    if (k == OXL_CHAR) {
                        uint32_t c = Cell_Codepoint_Ref(rule);
                        if (c > 255)
                            fail(Error_Parse_Rule());
                        if (*bp == c)
                            return is_thru ? p + 1 : p;
                    }
                    else if (k == OXL_INTEGER) {
                        int64_t i = Cell_Int64(rule);
                        if (i < 0 or i > 255)
                            fail(Error_Parse_Rule());
                        if (*bp == i)
                            return is_thru ? p + 1 : p;
                    }
                    else if (k == OXL_BINARY) {
                        uint32_t n = VAL_LEN_AT(rule);
                        if (len - p >= n and memcmp(bp, Cell_Binary_At(rule), n) == 0)
                            return is_thru ? p + n : p;
                    }
                    else
                        fail(Error_Parse_Rule());
                }
            }
            else if (p < len) {
                OXLSTR *s = INPUT_STR(L);
                uint32_t c = Codepoint_At(s, p);
                bool cased = Is_Cased(L);
                if (k == OXL_CHAR) {
                    if (Same_Codepoint(c, Cell_Codepoint_Ref(rule), cased))
                        return is_thru ? p + 1 : p;
                }
                else if (k == OXL_BITSET) {
                    if (Check_Bit(Cell_Bitset(rule), c, not cased))
                        return is_thru ? p + 1 : p;
                }
                else if (k == OXL_INTEGER) {
                    if (Cell_Int64(rule) == c)
                        return is_thru ? p + 1 : p;
                }
                else if (k < OXL_64 and ANY_STRING_KIND(k)) {
                    int64_t r = Match_Text_At(L, p, rule);
                    if (r != END_FLAG)
                        return is_thru ? r : p;
                }
                else
                    fail(Error_Parse_Rule());
            }

          next_alternate:
            ++blk;
            while (not Is_End_Cell(blk) and not Is_Bar(blk))
                ++blk;
            if (not Is_End_Cell(blk))
                ++blk;
        }
    }
    return END_FLAG;
}


//=//// NESTED LEVELS /////////////////////////////////////////////////////=//

// Runs a BLOCK! rule as a nested level at pos.  *result is the position
// reached or END_FLAG.
bool Nested_Block_Throws(
    Level *L, bool *interrupted, int64_t *result, uint32_t pos,
    const RELVAL *block, OXLSPEC *specifier)
{
    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, block, specifier, 0);
    uint32_t saved = POS(L);
    POS(L) = pos;
    bool threw = Subparse_Throws(
        interrupted, L->out, L->input, SPECIFIED, &feed, L->collection,
        L->find_flags & ~PF_ONE_RULE);
    POS(L) = saved;
    if (threw)
        return true;
    if (Is_Nulled(L->out))
        *result = END_FLAG;
    else
        *result = Cell_Int64(L->out);
    return false;
}

// INTO: the item at pos, a series (or a path, seen as a block), parsed to
// its tail by the block.
int64_t Into_Rule(Level *L, uint32_t pos, const RELVAL *block, OXLSPEC *specifier) {
    if (KIND_BYTE(block) != OXL_BLOCK or not Is_Array_Input(L))
        fail(Error_Parse_Rule());
    if (pos >= INPUT_LEN(L))
        return END_FLAG;

    const RELVAL *item = ARR_AT(INPUT_ARR(L), pos);
    OXLVAL *holder = L->cell;
    Derelativize_Cell(holder, item, INPUT_SPECIFIER(L));
    Remove_All_Quote_Levels(holder);
    OXLVAL *api = nullptr;
    uint8_t k = KIND_BYTE(holder);
    if (ANY_PATH_KIND(k)) {
        api = oxlValue("as block!", oxlQ(holder, oxlEND), oxlEND);
        Copy_Cell_Value(holder, api);
        QZ_oxlRelease(api);
        k = OXL_BLOCK;
    }
    else if (not ANY_SERIES_KIND(k))
        return END_FLAG;
    if (GET_CELL_FLAG(L->input, CONST))
        SET_CELL_FLAG(holder, CONST);

    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, block, specifier, 0);
    bool interrupted;
    // The nested level copies the item into its own frame.
    Local_Cell item_copy;
    Copy_Cell_Value(&item_copy, holder);
    if (Subparse_Throws(
        &interrupted, L->out, &item_copy, SPECIFIED, &feed, L->collection,
        L->find_flags & ~PF_ONE_RULE
    )){
        return THROWN_FLAG;
    }
    if (Is_Nulled(L->out))
        return END_FLAG;
    if (static_cast<uint32_t>(Cell_Int64(L->out)) != VAL_LEN_HEAD(&item_copy))
        return END_FLAG;
    return pos + 1;
}

// DO: evaluates one expression of the input at pos and matches the rule
// after DO against its product.  The product is matched through a CONST
// view, so no rule can change it, and nothing is frozen.
int64_t Do_Eval_Rule(Level *L, uint32_t pos) {
    if (not Is_Array_Input(L))
        fail(Error_Parse_Rule());
    if (AT_END(L))
        fail(Error_Parse_End());

    uint32_t len = INPUT_LEN(L);
    uint32_t next;
    OXLARR *holder;
    if (pos >= len) {
        next = len;
        holder = New_Array_Core(1, 0);
    }
    else {
        uint32_t saved = POS(L);
        POS(L) = pos;
        uint32_t index;
        bool threw = Eval_Array_Step_Throws(
            L->cell, &index, L->input, SPECIFIED, EVAL_MASK_DEFAULT);
        POS(L) = saved;
        if (threw) {
            Move_Thrown(L->out, L->cell);
            return THROWN_FLAG;
        }
        next = index;
        holder = New_Array_Core(1, 0);
        if (not Is_Nulled(L->cell) and not Is_End_Cell(L->cell)) {
            Copy_Cell_Value(Alloc_Tail_Array(holder), L->cell);
        }
        else
            next = len < index ? len : index;
    }

    // The input is saved in a guarded cell of its own (the rule after DO
    // may use both scratch cells) and replaced by the product's block.
    Local_Cell saved_input;
    Copy_Cell_Value(&saved_input, L->input);
    Push_Guard_Node(&saved_input);
    Init_Any_Series_At_Core(L->input, OXL_BLOCK, holder, 0, nullptr);
    SET_CELL_FLAG(L->input, CONST);
    Oxl_Kind saved_kind = static_cast<Oxl_Kind>(L->kind);
    L->kind = OXL_BLOCK;
    uint32_t hold_len = ARR_LEN(holder);

    int64_t r;
    const RELVAL *rule = Get_Parse_Value(L->cell, RULE(L), RULES_SPECIFIER(L));
    OXLSPEC *rspec = rule == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
    if (rule == RULE(L)) {
        // A literal rule may be a group, whose evaluation needs the rule
        // cell to stay where it is in the feed: advance afterwards.
        r = Parse_One_Rule(L, 0, rule, rspec);
        ADVANCE(L);
    }
    else {
        ADVANCE(L);
        r = Parse_One_Rule(L, 0, rule, rspec);
    }

    Copy_Cell_Value(L->input, &saved_input);
    Drop_Guard_Node(&saved_input);
    L->kind = saved_kind;

    if (r == THROWN_FLAG)
        return THROWN_FLAG;
    if (r == END_FLAG or static_cast<uint32_t>(r) != hold_len)
        return pos;  // the product does not match: DO matches nothing
    return next;
}


//=//// CAPTURES AND CHANGES //////////////////////////////////////////////=//

// The variable target of SET or COPY: a word, or a SET-GROUP! evaluated
// now, whose product must be a word.  Returns false on a throw.
bool Resolve_Target_Throws(
    Level *L, const RELVAL **word, OXLSPEC **specifier, const RELVAL *target)
{
    if (KIND_BYTE(target) != OXL_SET_GROUP) {
        *word = target;
        *specifier = RULES_SPECIFIER(L);
        return false;
    }
    if (Eval_Any_Array_At_Throws(
        L->cell2, target, Specifier_Of_Item(RULES_SPECIFIER(L), target)
    )){
        Move_Thrown(L->out, L->cell2);
        return true;
    }
    uint8_t k = KIND_BYTE(L->cell2);
    if (k != OXL_WORD and k != OXL_SET_WORD)
        fail(Error_Parse_Variable(L->cell2));
    *word = L->cell2;
    *specifier = SPECIFIED;
    return false;
}

// A new series holding count units of the input from start, as COPY and
// KEEP make it; into out.
void Copy_Input_Range(Level *L, OXLVAL *out, uint32_t start, uint32_t count, uint8_t string_kind) {
    if (Is_Array_Input(L)) {
        OXLARR *a = Copy_Array_At_Max_Shallow(INPUT_ARR(L), start, INPUT_SPECIFIER(L), count);
        Init_Any_Series_At_Core(
            out, ANY_GROUP_KIND(L->kind) ? OXL_GROUP : OXL_BLOCK, a, 0, nullptr);
        return;
    }
    if (Is_Binary_Input(L)) {
        OXLSER *bin = Copy_Bytes(Series_Data_Raw(INPUT_SER(L)) + start, static_cast<int32_t>(count));
        Init_Any_Series_At_Core(out, OXL_BINARY, bin, 0, nullptr);
        return;
    }
    // The bytes of the codepoints are copied as they are: the start is
    // found by index (directly in all-ASCII text), the end by walking.
    OXLSTR *input = INPUT_STR(L);
    const uint8_t *from = Str_At_Index(input, start);
    const uint8_t *to = from + count;
    if (STR_LEN(input) != STR_SIZE(input)) {
        to = from;
        for (uint32_t n = 0; n < count; ++n) {
            ++to;
            while (Is_Continuation_Byte(*to))
                ++to;
        }
    }
    uint32_t size = static_cast<uint32_t>(to - from);
    // Made managed: nothing allocates before it is in out.
    OXLSTR *s = Make_String_Core(size, NODE_FLAG_MANAGED);
    memcpy(STR_HEAD(s), from, size);
    Set_String_Len_Size(s, count, size);
    Init_Any_String_At(out, string_kind, s, 0);
}

// The post-match steps for a match from start to *pos.  Returns true on a
// throw.
bool Post_Match_Throws(
    Level *L, uint32_t flags, const RELVAL *target, uint32_t start, uint32_t *pos)
{
    if (flags & PF_NOT) {
        if ((flags & PF_NOT2) and *pos != NOT_FOUND)
            *pos = NOT_FOUND;
        else
            *pos = start;
    }

    if (*pos == NOT_FOUND)
        return false;

    // A group in the rule may have shortened the input below where the
    // match began.
    uint32_t ilen = INPUT_LEN(L);
    if (start > ilen)
        start = ilen;
    if (*pos > ilen)
        *pos = ilen;
    uint32_t count = *pos > start ? *pos - start : 0;

    // SET and COPY take what matched before a SET-GROUP! target is
    // evaluated, which may change the input.  Nothing else they do runs
    // code.
    bool target_ran = false;
    if (flags & PF_COPY) {
        Copy_Input_Range(L, L->cell, start, count, OXL_TEXT);
        const RELVAL *word;
        OXLSPEC *wspec;
        if (Resolve_Target_Throws(L, &word, &wspec, target))
            return true;
        target_ran = KIND_BYTE(target) == OXL_SET_GROUP;
        Set_Parse_Var(word, wspec, L->cell);
    }
    else if ((flags & PF_SET) and count > 0) {
        if (Is_Array_Input(L)) {
            Derelativize_Cell(L->cell, ARR_AT(INPUT_ARR(L), start), INPUT_SPECIFIER(L));
        }
        else if (DSP > L->dsp_orig) {
            if (DSP > L->dsp_orig + 1)
                fail("SET for datatype only allows 1 value");
            Copy_Cell_Value(L->cell, DS_AT(DSP));
            DS_DROP();
        }
        else if (Is_Binary_Input(L))
            Init_Integer_Cell(L->cell, Series_Data_Raw(INPUT_SER(L))[start]);
        else
            Init_Char_Cell_May_Fail(L->cell, Codepoint_At(INPUT_STR(L), start));
        const RELVAL *word;
        OXLSPEC *wspec;
        if (Resolve_Target_Throws(L, &word, &wspec, target))
            return true;
        target_ran = KIND_BYTE(target) == OXL_SET_GROUP;
        Set_Parse_Var(word, wspec, L->cell);
    }

    if (target_ran) {
        // The target's evaluation may have shortened the input too.
        ilen = INPUT_LEN(L);
        if (start > ilen)
            start = ilen;
        if (*pos > ilen)
            *pos = ilen;
        count = *pos > start ? *pos - start : 0;
    }

    if (flags & PF_REMOVE) {
        Fail_If_Value_Read_Only(L->input, SPECIFIED);
        if (count > 0) {
            if (Is_Binary_Input(L))
                Remove_Bytes(INPUT_SER(L), start, count);  // a string's too
            else
                Remove_Series_Len(INPUT_SER(L), start, count);
        }
        *pos = start;
    }

    if (flags & (PF_INSERT | PF_CHANGE)) {
        Fail_If_Value_Read_Only(L->input, SPECIFIED);
        if (AT_END(L))
            fail(Error_Parse_End());
        bool only = false;
        uint16_t sym = Keyword_Sym(RULE(L));
        if (sym == SYM_ONLY) {
            only = true;
            ADVANCE(L);
            if (AT_END(L))
                fail(Error_Parse_End());
        }
        else if (sym != 0)
            fail(Error_Parse_Rule());

        const RELVAL *value = Get_Parse_Value(L->cell, RULE(L), RULES_SPECIFIER(L));
        OXLSPEC *vspec = value == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
        if (KIND_BYTE(value) == OXL_GROUP) {
            if (Eval_Any_Array_At_Throws(L->cell, value, Specifier_Of_Item(vspec, value))) {
                Move_Thrown(L->out, L->cell);
                return true;
            }
            value = L->cell;
        }
        else if (value != L->cell) {
            Derelativize_Cell(L->cell, value, vspec);
            value = L->cell;
        }
        ADVANCE(L);

        Oxl_Symbol verb = (flags & PF_CHANGE) ? SYM_CHANGE : SYM_INSERT;
        if (Is_Array_Input(L)) {
            uint32_t mflags = 0;
            uint8_t vk = KIND_BYTE(value);
            if (vk == OXL_VOID and not only)
                fail("VOID! cannot be put into arrays without using /ONLY");
            if (vk >= OXL_64 or vk == OXL_QUOTED) {
                // A quoted value goes in as the value it quotes, never
                // spliced.
                Remove_Quote_Levels(L->cell, 1);
            }
            else if (not only and (vk == OXL_BLOCK or vk == OXL_GROUP))
                mflags |= AM_SPLICE;
            *pos = Modify_Array(
                verb, INPUT_ARR(L), start, value, mflags | ((flags & PF_CHANGE) ? AM_PART : 0),
                (flags & PF_CHANGE) ? static_cast<int32_t>(count) : 0, 1);
        }
        else {
            uint32_t saved = POS(L);
            POS(L) = start;
            *pos = Modify_String_Or_Binary(
                L->input, verb, value, (flags & PF_CHANGE) ? AM_PART : 0,
                (flags & PF_CHANGE) ? count : 0, 1);
            POS(L) = saved;
        }
    }

    if (flags & PF_AHEAD)
        *pos = start;
    return false;
}

// Skips the rules up to and past the next source-level `|`; false when
// the rules end first.  In line: a failed alternative takes it.
[[gnu::always_inline]] inline bool Skip_To_Next_Alternate(Level *L) {
    OXLFEED *feed = FEED(L);
    if (
        not AT_END(L) and not FEED_IS_VARIADIC(feed)
        and feed->pending == feed->value + 1
    ){
        // An array feed's cells lie in a row up to the terminator: walk
        // them directly to the `|` or the last cell, then fetch past it.
        const RELVAL *v = feed->value;
        bool bar;
        while (not (bar = Is_Bar(v)) and SECOND_BYTE(v[1].header) != 0)
            ++v;
        feed->index += static_cast<uint32_t>(v - feed->value);
        feed->value = v;
        feed->pending = v + 1;
        feed->gotten = nullptr;
        ADVANCE(L);
        return bar;
    }
    while (not AT_END(L)) {
        if (Is_Bar(RULE(L))) {
            ADVANCE(L);
            return true;
        }
        ADVANCE(L);
    }
    return false;
}


//=//// COLLECT AND KEEP //////////////////////////////////////////////////=//

// Runs the next rule of this level's feed as a level of its own, into the
// collection given.  *result is its position or END_FLAG.
bool One_Rule_Throws(Level *L, int64_t *result, OXLARR *collection) {
    bool interrupted;
    if (Subparse_Throws(
        &interrupted, L->out, L->input, SPECIFIED, FEED(L), collection,
        L->find_flags | PF_ONE_RULE
    )){
        return true;
    }
    *result = Is_Nulled(L->out) ? END_FLAG : Cell_Int64(L->out);
    return false;
}

// COLLECT word rule.  Returns THROWN_FLAG, END_FLAG or the new position.
int64_t Collect_Rule(Level *L) {
    if (AT_END(L))
        fail(Error_Parse_End());
    const RELVAL *word = RULE(L);
    uint8_t k = KIND_BYTE(word);
    if (k != OXL_WORD and k != OXL_SET_WORD)
        Fail_Parse_Variable(word, RULES_SPECIFIER(L));
    if (Keyword_Sym(word))
        Fail_Parse_Command(word, RULES_SPECIFIER(L));
    OXLSPEC *wspec = RULES_SPECIFIER(L);
    ADVANCE(L);
    if (AT_END(L))
        fail(Error_Parse_End());

    // The collection rides in cell2 (marked by the collector) until the
    // nested level's frame holds it too.
    OXLARR *collection = New_Array_Core(10, 0);
    Init_Any_Series_At_Core(L->cell2, OXL_BLOCK, collection, 0, nullptr);
    int64_t result;
    Push_Guard_Node(collection);
    bool threw = One_Rule_Throws(L, &result, collection);
    Drop_Guard_Node(collection);
    if (threw)
        return THROWN_FLAG;
    if (result == END_FLAG)
        return END_FLAG;
    Local_Cell block;
    Init_Any_Series_At_Core(&block, OXL_BLOCK, collection, 0, nullptr);
    Set_Parse_Var(word, wspec, &block);
    return result;
}

// KEEP [only] rule, KEEP :[expressions].
int64_t Keep_Rule(Level *L) {
    if (not L->collection)
        fail("Used PARSE KEEP with no COLLECT in effect");
    if (AT_END(L))
        fail(Error_Parse_End());
    bool only = false;
    if (Keyword_Sym(RULE(L)) == SYM_ONLY) {
        only = true;
        ADVANCE(L);
        if (AT_END(L))
            fail(Error_Parse_End());
    }

    uint32_t before = POS(L);
    const RELVAL *rule = Get_Parse_Value(L->cell, RULE(L), RULES_SPECIFIER(L));
    if (KIND_BYTE(rule) == OXL_GET_BLOCK) {
        OXLSPEC *rspec = rule == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
        uint32_t dsp = DSP;
        if (Reduce_To_Stack_Throws(L->out, rule, rspec))
            return THROWN_FLAG;
        if (DSP > dsp) {
            if (only) {
                OXLARR *a = Pop_Stack_Values(dsp);
                Init_Any_Series_At_Core(Alloc_Tail_Array(L->collection), OXL_BLOCK, a, 0, nullptr);
            }
            else {
                for (uint32_t i = dsp + 1; i <= DSP; ++i)
                    Copy_Cell_Value(Alloc_Tail_Array(L->collection), DS_AT(i));
                Trim_Data_Stack_To(dsp);
            }
        }
        ADVANCE(L);
        return before;
    }

    int64_t result;
    if (One_Rule_Throws(L, &result, L->collection))
        return THROWN_FLAG;
    if (result == END_FLAG)
        return END_FLAG;
    uint32_t after = static_cast<uint32_t>(result);
    if (after <= before and not (only and after == before))
        return after;  // nothing matched, or a backward seek: nothing kept

    uint32_t count = after - before;
    if (Is_Array_Input(L)) {
        if (only) {
            OXLARR *a = Copy_Array_At_Max_Shallow(
                INPUT_ARR(L), before, INPUT_SPECIFIER(L), count);
            Init_Any_Series_At_Core(Alloc_Tail_Array(L->collection), OXL_BLOCK, a, 0, nullptr);
        }
        else {
            for (uint32_t i = before; i < after; ++i)
                Derelativize_Cell(
                    Alloc_Tail_Array(L->collection), ARR_AT(INPUT_ARR(L), i),
                    INPUT_SPECIFIER(L));
        }
    }
    else {
        Copy_Input_Range(L, L->cell, before, count, L->kind);
        Copy_Cell_Value(Alloc_Tail_Array(L->collection), L->cell);
    }
    return after;
}


//=//// ?? ////////////////////////////////////////////////////////////////=//

// Shows the ?? rule and the input at the position; "[]" stands for the
// rule when ?? was the last rule.
void Print_Parse_Index(Level *L, const RELVAL *qq, OXLSPEC *qq_specifier) {
    Local_Cell at;
    Copy_Cell_Value(&at, L->input);
    uint32_t len = INPUT_LEN(L);
    bool at_end = POS(L) >= len;
    if (not AT_END(L)) {
        Derelativize_Cell(L->cell2, qq, qq_specifier);
        if (at_end)
            oxlElide("print [mold", oxlQ(L->cell2, oxlEND), "{** END **}]", oxlEND);
        else
            oxlElide("print [mold", oxlQ(L->cell2, oxlEND), "{:} mold", oxlQ(&at, oxlEND), "]", oxlEND);
    }
    else if (at_end)
        oxlElide("print {[]: ** END **}", oxlEND);
    else
        oxlElide("print [{[]:} mold", oxlQ(&at, oxlEND), "]", oxlEND);
}


//=//// THE ENGINE ////////////////////////////////////////////////////////=//

// known_len is the input's length when the caller has just read it with
// no code run since, else NOT_FOUND.
OXL_R Subparse_Core(OXLFRM *frame_, uint32_t known_len) {
    INCLUDE_PARAMS_OF_SUBPARSE;
    OXLFRM *f = frame_;
    Level level;
    Level *L = &level;
    L->f = f;
    L->feed = f->feed;
    L->out = f->out;
    L->cell = &f->spare;
    L->cell2 = ARG(return);
    L->operand = ARG(operand);
    L->input = ARG(input);
    L->find_flags = static_cast<uint32_t>(Cell_Int64(ARG(find_flags)));
    L->collection = KIND_BYTE(ARG(collection)) == OXL_BLOCK ? Cell_Array(ARG(collection)) : nullptr;
    L->dsp_orig = DSP;

    L->num_quotes = static_cast<uint32_t>(Remove_All_Quote_Levels(L->input));
    Init_Integer_Cell(ARG(num_quotes), L->num_quotes);
    L->kind = KIND_BYTE(L->input);
    OXL_ASSERT(ANY_SERIES_KIND(L->kind));

    uint32_t len = known_len != NOT_FOUND ? known_len : INPUT_LEN(L);
    if (POS(L) > len)
        POS(L) = len;

    uint32_t begin = POS(L);
    uint32_t collection_tail = L->collection ? ARR_LEN(L->collection) : 0;
    uint32_t start = begin;
    uint32_t flags = 0;
    const RELVAL *target = nullptr;
    uint32_t mincount = 1;
    uint32_t maxcount = 1;
    bool counted = false;  // a repetition prefix is pending

    while (true) {
        if (AT_END(L)) {
            Trim_Data_Stack_To(L->dsp_orig);
            return Init_Integer_Cell(L->out, POS(L));
        }

        const RELVAL *rule = RULE(L);
        OXLSPEC *rspec = RULES_SPECIFIER(L);
        bool consumed = false;  // rule is a group's product, feed advanced
        uint32_t pos;
        uint8_t k = KIND_BYTE(rule);

        Tick_Step(L);
        if (Trace_Level != 0) {
            Trace_Value("match", rule, rspec);
            Trace_Parse_Input(L->input);
        }

        uint16_t word_sym = 0;  // a WORD! rule's symbol, read once
        if (k == OXL_WORD) {
            word_sym = VAL_WORD_SYM(rule);
            if (word_sym == SYM_BAR) {
                Trim_Data_Stack_To(L->dsp_orig);
                return Init_Integer_Cell(L->out, POS(L));
            }
        }

        if (k == OXL_GROUP or k == OXL_GET_GROUP) {
            int r = Process_Group_For_Parse(L, L->cell, rule);
            if (r == THROWN_FLAG)
                return &PG_R_Thrown;
            ADVANCE(L);
            if (r == 0)
                continue;
            rule = L->cell;
            rspec = SPECIFIED;
            consumed = true;
            k = KIND_BYTE(rule);
        }

        if (Signals_Throw(L))
            return &PG_R_Thrown;

        if (k == OXL_WORD or k == OXL_SET_WORD or k == OXL_GET_WORD) {
            uint16_t sym = (k == OXL_WORD and not consumed) ? word_sym : VAL_WORD_SYM(rule);
            bool keyword = sym >= SYM_PARSE_KEYWORD_FIRST and sym <= SYM_PARSE_KEYWORD_LAST;
            if (keyword and k != OXL_WORD)
                Fail_Parse_Command(rule, rspec);
            if (keyword and not Is_Match_Keyword(sym)) {
                if (not consumed)
                    ADVANCE(L);
                switch (sym) {
                  case SYM_SET:
                  case SYM_COPY: {
                    flags |= (sym == SYM_SET) ? PF_SET : PF_COPY;
                    if (AT_END(L))
                        fail(Error_Parse_End());
                    const RELVAL *w = RULE(L);
                    uint8_t wk = KIND_BYTE(w);
                    if (wk != OXL_WORD and wk != OXL_SET_WORD)
                        Fail_Parse_Variable(w, RULES_SPECIFIER(L));
                    if (Keyword_Sym(w) or (wk == OXL_SET_WORD and VAL_WORD_SYM(w) >= SYM_PARSE_KEYWORD_FIRST and VAL_WORD_SYM(w) <= SYM_PARSE_KEYWORD_LAST))
                        Fail_Parse_Command(w, RULES_SPECIFIER(L));
                    target = w;
                    ADVANCE(L);
                    continue; }

                  case SYM_COLLECT:
                  case SYM_KEEP: {
                    int64_t r = (sym == SYM_COLLECT) ? Collect_Rule(L) : Keep_Rule(L);
                    if (r == THROWN_FLAG)
                        return &PG_R_Thrown;
                    if (r == END_FLAG) {
                        pos = NOT_FOUND;
                        goto rule_done;
                    }
                    POS(L) = static_cast<uint32_t>(r);
                    continue; }

                  case SYM_SOME:
                    maxcount = MAX_REPEAT;
                    flags |= PF_LOOPING;
                    counted = true;
                    continue;
                  case SYM_ANY:
                    mincount = 0;
                    maxcount = MAX_REPEAT;
                    flags |= PF_LOOPING;
                    counted = true;
                    continue;
                  case SYM_WHILE:
                    mincount = 0;
                    maxcount = MAX_REPEAT;
                    counted = true;
                    continue;
                  case SYM_OPT:
                    mincount = 0;
                    counted = true;
                    continue;
                  case SYM_NOT:
                    flags |= PF_NOT;
                    flags ^= PF_NOT2;
                    continue;
                  case SYM_AND:
                  case SYM_AHEAD:
                    flags |= PF_AHEAD;
                    continue;
                  case SYM_THEN:
                    flags |= PF_THEN;
                    continue;
                  case SYM_REMOVE:
                    flags |= PF_REMOVE;
                    continue;
                  case SYM_CHANGE:
                    flags |= PF_CHANGE;
                    continue;
                  case SYM_INSERT:
                    flags |= PF_INSERT;
                    pos = POS(L);
                    start = pos;
                    goto post_match;

                  case SYM_IF: {
                    if (AT_END(L))
                        fail(Error_Parse_End());
                    const RELVAL *g = RULE(L);
                    if (KIND_BYTE(g) != OXL_GROUP)
                        fail(Error_Parse_Rule());
                    if (Eval_Any_Array_At_Throws(L->cell, g, Specifier_Of_Item(RULES_SPECIFIER(L), g))) {
                        Move_Thrown(L->out, L->cell);
                        return &PG_R_Thrown;
                    }
                    ADVANCE(L);
                    uint8_t ck = KIND_BYTE(L->cell);
                    if (ck == OXL_VOID)
                        fail(Error_Void_Conditional());
                    if (ck == OXL_NULLED or ck == OXL_BLANK
                        or (ck == OXL_LOGIC and not VAL_LOGIC(L->cell))) {
                        pos = NOT_FOUND;
                        start = POS(L);
                        goto post_match;
                    }
                    continue; }

                  case SYM_FAIL:
                    pos = NOT_FOUND;
                    goto post_match;

                  case SYM_REJECT:
                    Init_Nulled(L->cell);
                    return Throw_With_Label(
                        L->out, L->cell, ACT_ARCHETYPE(Parse_Natives().reject));

                  case SYM_ACCEPT:
                  case SYM_BREAK:
                    Init_Integer_Cell(L->cell, POS(L));
                    return Throw_With_Label(
                        L->out, L->cell, ACT_ARCHETYPE(Parse_Natives().accept));

                  case SYM_RETURN:
                    fail("RETURN removed from PARSE, use (THROW ...)");

                  case SYM_LIMIT:
                    fail(Error_Not_Done());

                  case SYM_SEEK:
                    if (AT_END(L))
                        fail(Error_Parse_End());
                    Handle_Seek_Rule(L, RULE(L), RULES_SPECIFIER(L));
                    if (flags == 0)
                        start = POS(L);
                    ADVANCE(L);
                    continue;

                  case SYM_MARK:
                    if (AT_END(L))
                        fail(Error_Parse_End());
                    Handle_Mark_Rule(L, RULE(L), RULES_SPECIFIER(L));
                    ADVANCE(L);
                    continue;

                  case SYM_QQ:
                    Print_Parse_Index(L, rule, rspec);
                    continue;

                  case SYM_BAR:  // `|` from a variable or group
                    fail("BAR! must be source level (else PARSE can't skip it)");

                  default:
                    panic("PARSE command keyword without a case");
                }
            }
            if (not keyword) {
                if (k == OXL_SET_WORD) {
                    Handle_Mark_Rule(L, rule, rspec);
                    if (not consumed)
                        ADVANCE(L);
                    continue;
                }
                if (k == OXL_GET_WORD) {
                    Handle_Seek_Rule(L, rule, rspec);
                    if (flags == 0)
                        start = POS(L);
                    if (not consumed)
                        ADVANCE(L);
                    continue;
                }
                const RELVAL *var = Word_Var_May_Fail(rule, rspec);
                uint8_t vk = KIND_BYTE(var);
                if (vk == OXL_NULLED or vk == OXL_VOID)
                    fail(Error_No_Value_Core(rule, rspec));  // unset
                if (
                    (vk == OXL_BITSET or vk == OXL_CHAR)
                    and Is_String_Input(L) and not consumed
                ){
                    // Matched at once, with nothing evaluated before: the
                    // variable is read in place.
                    ADVANCE(L);
                    start = POS(L);
                    pos = POS(L);
                    uint32_t count = Repeat_Char_Rule(L, &pos, var, maxcount);
                    if (count < mincount and count < maxcount)
                        pos = NOT_FOUND;  // a try failed below the minimum
                    if (Signals_Throw_After(L, count + 1))
                        return &PG_R_Thrown;
                    goto post_match;
                }
                Copy_Cell_Value(L->cell, var);
                rule = L->cell;
                rspec = SPECIFIED;
                k = KIND_BYTE(rule);
            }
        }
        else if (k == OXL_PATH) {
            if (Eval_Path_Throws_Core(
                L->cell, nullptr, Cell_Array(rule), 0,
                Specifier_Of_Item(rspec, rule), nullptr, EVAL_MASK_DEFAULT
            )){
                Move_Thrown(L->out, L->cell);
                return &PG_R_Thrown;
            }
            if (Is_Nulled(L->cell))
                fail(Error_No_Value_Core(rule, rspec));
            rule = L->cell;
            rspec = SPECIFIED;
            k = KIND_BYTE(rule);
        }
        else if (k == OXL_SET_PATH) {
            Handle_Mark_Rule(L, rule, rspec);
            if (not consumed)
                ADVANCE(L);
            continue;
        }
        else if (k == OXL_GET_PATH) {
            Handle_Seek_Rule(L, rule, rspec);
            if (flags == 0)
                start = POS(L);
            if (not consumed)
                ADVANCE(L);
            continue;
        }
        else if (k == OXL_SET_GROUP) {
            if (consumed) {
                // A group's product: the scratch cell will be reused, so
                // the target moves to the quote-count slot, which the
                // level no longer reads once it has begun.
                Copy_Cell_Value(ARG(num_quotes), rule);
                rule = ARG(num_quotes);
            }
            target = rule;
            flags |= PF_SET;
            if (not consumed)
                ADVANCE(L);
            continue;
        }

        // The rule value in hand.
        if (rule != RULE(L) or consumed) {
            if (k == OXL_WORD and VAL_WORD_SYM(rule) == SYM_BAR)
                fail("BAR! must be source level (else PARSE can't skip it)");
        }
        if (k == OXL_BLANK or (k == OXL_LOGIC and VAL_LOGIC(rule))) {
            if (not consumed)
                ADVANCE(L);
            continue;
        }
        if (k == OXL_LOGIC) {
            if (not consumed)
                ADVANCE(L);
            start = POS(L);
            pos = NOT_FOUND;
            goto post_match;
        }
        if (k == OXL_INTEGER) {
            if (counted)
                fail(Error_Parse_Rule());  // a count after SOME, ANY, OPT ...
            int32_t n = Int32s(rule, 0);
            mincount = maxcount = static_cast<uint32_t>(n);
            if (not consumed)
                ADVANCE(L);
            consumed = false;
            if (AT_END(L))
                fail(Error_Parse_End());
            rule = Get_Parse_Value(L->cell, RULE(L), RULES_SPECIFIER(L));
            rspec = rule == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
            if (KIND_BYTE(rule) == OXL_INTEGER) {
                maxcount = static_cast<uint32_t>(Int32s(rule, 0));
                ADVANCE(L);
                if (AT_END(L))
                    fail(Error_Parse_End());
                rule = Get_Parse_Value(L->cell, RULE(L), RULES_SPECIFIER(L));
                rspec = rule == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
                if (KIND_BYTE(rule) == OXL_INTEGER)
                    fail("For matching, INTEGER!s must be literal with QUOTE");
            }
            k = KIND_BYTE(rule);
        }

        // A literal rule (one that is the feed's current cell) is kept by
        // a copy in cell, so advancing the feed leaves it readable: array
        // cells stay put while the frame holds the array.
        if (not consumed)
            ADVANCE(L);
        start = POS(L);

        // Iteration.
        {
            uint16_t sym = Keyword_Sym(rule);
            const RELVAL *operand = nullptr;  // fetched once for all tries
            OXLSPEC *ospec = SPECIFIED;
            uint32_t count = 0;
            pos = POS(L);

            if (maxcount == 0) {
                // Nothing is tried, but an operand is still passed over.
                if (sym != 0 and Keyword_Takes_Operand(sym) and not AT_END(L))
                    ADVANCE(L);
            }
            else if (sym == 0 and Is_String_Input(L) and (k == OXL_BITSET or k == OXL_CHAR)) {
                // Characters and charsets over text: one walk over the
                // bytes, each character tried counting as a step.
                count = Repeat_Char_Rule(L, &pos, rule, maxcount);
                if (count < mincount and count < maxcount)
                    pos = NOT_FOUND;  // a try failed below the minimum
                if (Signals_Throw_After(L, count + 1))
                    return &PG_R_Thrown;
                goto post_match;
            }
            else if (
                sym == 0 and (
                    Is_Array_Input(L)
                        ? (k == OXL_DATATYPE or k == OXL_TYPESET)
                        : (Is_String_Input(L) and (
                            k == OXL_TEXT or k == OXL_FILE or k == OXL_EMAIL
                            or k == OXL_TAG))
                )
            ){
                // Datatypes and typesets over an array, text over text:
                // tried in place, with no code run between the tries, each
                // try counting as a step as in the loop below.
                uint32_t ilen = INPUT_LEN(L);
                uint32_t tries = 0;
                if (Is_Array_Input(L)) {
                    const OXLARR *array = INPUT_ARR(L);
                    while (count < maxcount) {
                        ++tries;
                        bool ok = false;
                        if (pos < ilen) {
                            Oxl_Kind t = VAL_TYPE(ARR_AT(array, pos));
                            ok = k == OXL_DATATYPE ? t == VAL_TYPE_KIND(rule) : TYPE_CHECK(rule, t);
                        }
                        if (not ok) {
                            if (count < mincount)
                                pos = NOT_FOUND;
                            break;
                        }
                        ++count;
                        ++pos;
                        if ((flags & PF_LOOPING) and pos >= ilen)
                            break;
                    }
                }
                else
                    tries = Repeat_Text_Rule(
                        L, &pos, &count, rule, mincount, maxcount,
                        (flags & PF_LOOPING) != 0);
                if (Signals_Throw_After(L, tries))
                    return &PG_R_Thrown;
                goto post_match;
            }
            OXLFRM sub_frame;
            OXLFEED sub_feed;
            bool sub_begun = false;
            // The input's length is read again only where code may have
            // run since it was last read (a group, a nested block, a path
            // operand): a try of a plain value runs none.
            uint32_t ilen = 0;
            bool len_stale = true;
            while (count < maxcount) {
                Tick_Step(L);
                if (Signals_Throw(L)) {
                    if (sub_begun)
                        End_Subparse(&sub_frame);
                    return &PG_R_Thrown;
                }

                int64_t r;
                bool interrupted = false;
                if (len_stale) {
                    ilen = INPUT_LEN(L);
                    len_stale = false;
                }
                uint32_t ilen_before = ilen;
                bool runs_code = true;  // the try may change the input
                if (sym != 0) {
                    if (not Is_Match_Keyword(sym) or sym == SYM_ONLY)
                        fail(Error_Parse_Rule());
                    if (Keyword_Takes_Operand(sym) and sym != SYM_DO and operand == nullptr) {
                        if (AT_END(L))
                            fail(Error_Parse_End());
                        if (sym == SYM_TO or sym == SYM_THRU or sym == SYM_INTO) {
                            operand = Get_Parse_Value(L->operand, RULE(L), RULES_SPECIFIER(L));
                            ospec = operand == RULE(L) ? RULES_SPECIFIER(L) : SPECIFIED;
                        }
                        else {
                            operand = RULE(L);
                            ospec = RULES_SPECIFIER(L);
                        }
                        ADVANCE(L);
                        ilen = INPUT_LEN(L);  // a path operand may run code
                    }
                    switch (sym) {
                      case SYM_SKIP:
                        r = pos < ilen ? static_cast<int64_t>(pos + 1) : END_FLAG;
                        runs_code = false;
                        break;
                      case SYM_END:
                        r = pos < ilen ? END_FLAG : static_cast<int64_t>(ilen);
                        runs_code = false;
                        break;
                      case SYM_TO:
                      case SYM_THRU:
                        if (KIND_BYTE(operand) == OXL_BLOCK)
                            r = To_Thru_Block_Rule(L, pos, operand, ospec, sym == SYM_THRU);
                        else
                            r = To_Thru_Non_Block_Rule(L, pos, operand, sym == SYM_THRU);
                        break;
                      case SYM_QUOTE:
                      case SYM_LITERAL:
                      case SYM_LIT:
                        if (not Is_Array_Input(L))
                            fail(Error_Parse_Rule());
                        if (pos >= ilen)
                            r = END_FLAG;
                        else {
                            Local_Cell lit;
                            Derelativize_Cell(&lit, operand, ospec);
                            r = Cmp_Value(ARR_AT(INPUT_ARR(L), pos), &lit, Is_Cased(L)) == 0
                                ? static_cast<int64_t>(pos + 1) : END_FLAG;
                        }
                        break;
                      case SYM_LIT_WORD_X:
                      case SYM_LIT_PATH_X:
                      case SYM_REFINEMENT_X:
                        if (not Is_Array_Input(L))
                            fail(Error_Parse_Rule());
                        r = Parse_One_Rule(L, pos, rule, rspec);
                        break;
                      case SYM_MATCH:
                        if (not Is_Array_Input(L))
                            fail(Error_Parse_Rule());
                        if (pos >= ilen)
                            r = END_FLAG;
                        else {
                            if (Match_Core_Throws(
                                L->cell, operand, ospec, ARR_AT(INPUT_ARR(L), pos),
                                INPUT_SPECIFIER(L)
                            )){
                                Move_Thrown(L->out, L->cell);
                                return &PG_R_Thrown;
                            }
                            r = VAL_LOGIC(L->cell) ? static_cast<int64_t>(pos + 1) : END_FLAG;
                        }
                        break;
                      case SYM_INTO:
                        r = Into_Rule(L, pos, operand, ospec);
                        break;
                      case SYM_DO:
                        if (count > 0 or operand != nullptr)
                            fail("DO rules currently cannot be iterated");
                        operand = rule;  // marks the first try as done
                        r = Do_Eval_Rule(L, pos);
                        break;
                      default:
                        fail(Error_Parse_Rule());
                    }
                }
                else if (k == OXL_BLOCK) {
                    // One frame serves every iteration of the block.
                    if (not sub_begun) {
                        Setup_Any_Array_Feed(&sub_feed, rule, rspec, 0);
                        Begin_Subparse(
                            &sub_frame, L->out, &sub_feed, L->collection,
                            L->find_flags & ~PF_ONE_RULE);
                        sub_begun = true;
                    }
                    else
                        Rewind_Subparse(&sub_frame, rule, rspec);
                    bool threw = Run_Subparse_Throws(
                        &sub_frame, &interrupted, L->input, SPECIFIED,
                        L->collection, pos, ilen);  // ilen: read at this try's start
                    if (threw) {
                        End_Subparse(&sub_frame);
                        return &PG_R_Thrown;
                    }
                    r = Is_Nulled(L->out) ? END_FLAG : Cell_Int64(L->out);
                }
                else {
                    runs_code = k == OXL_GROUP or k == OXL_GET_GROUP;
                    r = Parse_One_Rule(L, pos, rule, rspec);
                }
                len_stale = runs_code;

                if (r == THROWN_FLAG)
                    return &PG_R_Thrown;
                if (interrupted) {
                    pos = r == END_FLAG ? NOT_FOUND : static_cast<uint32_t>(r);
                    break;
                }
                if (r == END_FLAG) {
                    if (count < mincount)
                        pos = NOT_FOUND;
                    break;
                }
                if (count < MAX_REPEAT)
                    ++count;
                uint32_t newpos = static_cast<uint32_t>(r);
                if (len_stale) {
                    ilen = INPUT_LEN(L);
                    len_stale = false;
                }
                uint32_t newlen = ilen;
                // Progress is a move of the position or a shorter input: a
                // loop that only shortens its input ends with the input.
                // A success that did neither, an insertion where the
                // position stays included, ends the loop once the minimum
                // is met: trying again would do the same forever.
                bool moved = newpos != pos or newlen < ilen_before;
                pos = newpos;
                if ((flags & PF_LOOPING) and pos >= newlen)
                    break;
                if (not moved and count >= mincount)
                    break;
            }
            if (sub_begun)
                End_Subparse(&sub_frame);
            if (pos != NOT_FOUND and pos > (len_stale ? INPUT_LEN(L) : ilen))
                pos = NOT_FOUND;
        }

      post_match:
        if (flags != 0 and flags != PF_LOOPING) {
            if (Post_Match_Throws(L, flags, target, start, &pos))
                return &PG_R_Thrown;
            if (pos == NOT_FOUND and (flags & PF_THEN))
                Skip_To_Next_Alternate(L);
        }
        flags = 0;
        target = nullptr;

      rule_done:
        Trim_Data_Stack_To(L->dsp_orig);
        if (pos != NOT_FOUND) {
            POS(L) = pos;
            if (L->find_flags & PF_ONE_RULE)
                return Init_Integer_Cell(L->out, pos);
            mincount = maxcount = 1;
            counted = false;
            start = pos;
            continue;
        }

        // Failure.
        if (L->find_flags & PF_ONE_RULE)
            return Init_Nulled(L->out);
        if (L->collection)
            Set_Array_Len_And_Terminate(L->collection, collection_tail);
        if (not Skip_To_Next_Alternate(L))
            return Init_Nulled(L->out);
        POS(L) = begin;
        flags = 0;
        target = nullptr;
        mincount = maxcount = 1;
        counted = false;
        start = begin;
    }
}

//=//// LEVEL FRAMES //////////////////////////////////////////////////=//

// Pushes a SUBPARSE frame over the rules; its variables other than the
// input stay as set here for every run.
void Begin_Subparse(
    OXLFRM *f, OXLVAL *out, OXLFEED *rules, OXLARR *opt_collection,
    uint32_t find_flags)
{
    Setup_Frame(f, rules, EVAL_MASK_DEFAULT);
    Enter_Frame(out, f);
    Push_Action(f, Parse_Natives().subparse, nullptr);
    Start_Action(f, nullptr, false);
    f->param = END_NODE;  // the frame is filled here, not by fulfilment
    f->arg = static_cast<OXLVAL *>(END_NODE);
    f->special = END_NODE;

    INCLUDE_PARAMS_OF_SUBPARSE;
    OXL_ASSERT(FRM_NUM_ARGS(f) == p_operand);
    // The cells are as the allocator left them (the checked build marks
    // them as no cells at all): each is prepared before it is written.
    for (uint32_t n = 1; n <= p_operand; ++n)
        Prepare_Stack_Cell(FRM_ARG(f, n));
    Init_Blank(FRM_ARG(f, p_return));
    Init_Blank(FRM_ARG(f, p_input));
    Init_Integer_Cell(FRM_ARG(f, p_find_flags), find_flags);
    if (opt_collection)
        Init_Any_Series_At_Core(FRM_ARG(f, p_collection), OXL_BLOCK, opt_collection, 0, nullptr);
    else
        Init_Blank(FRM_ARG(f, p_collection));
    Init_Integer_Cell(FRM_ARG(f, p_num_quotes), 0);
    Init_Blank(FRM_ARG(f, p_operand));
}

// A throw out of a level's run: ACCEPT and REJECT are caught here (true
// in *interrupted), any other throw goes on (true).  A throw other than
// ACCEPT takes back what the run kept.
[[gnu::noinline]] bool Caught_Subparse_Throws(
    OXLFRM *f, bool *interrupted, OXLARR *opt_collection,
    uint32_t collection_len)
{
    INCLUDE_PARAMS_OF_SUBPARSE;
    OXLVAL *out = f->out;
    const Parse_Actions &acts = Parse_Natives();
    const OXLVAL *label = Thrown_Label_Of(out);
    if (Is_Label_Action(label, acts.accept)) {
        // What was kept before ACCEPT stays kept.  ACCEPT throws the
        // position; a script may throw anything with the label: an
        // integer serves as a position, at most the input's tail.
        Catch_Thrown_Arg(out, out);
        *interrupted = true;
        if (KIND_BYTE(out) != OXL_INTEGER or Cell_Int64(out) < 0)
            fail("PARSE-ACCEPT is for internal PARSE use only");
        uint32_t len = Input_Len_Of(FRM_ARG(f, p_input));
        if (Cell_Int64(out) > len)
            Init_Integer_Cell(out, len);
        return false;
    }
    if (opt_collection)
        Set_Array_Len_And_Terminate(opt_collection, collection_len);
    if (Is_Label_Action(label, acts.reject)) {
        Catch_Thrown_Arg(out, out);
        Init_Nulled(out);
        *interrupted = true;
        return false;
    }
    return true;
}

// Runs the level over the input, from the feed's current position; the
// input's own position or, given one, `at`.  (The position is written into
// the level's copy only: the caller's cell is left alone, and the copy is
// not read back at once after a narrow store into the cell it copies.)
// known_len is the input's length if the caller has just read it.  In
// line, as a repeated block runs it once for each try; a throw is handled
// out of line.
inline bool Run_Subparse_Throws(
    OXLFRM *f, bool *interrupted, const RELVAL *input, OXLSPEC *input_specifier,
    OXLARR *opt_collection, uint32_t at, uint32_t known_len)
{
    INCLUDE_PARAMS_OF_SUBPARSE;
    OXLVAL *out = f->out;
    if (input_specifier == SPECIFIED and KIND_BYTE(input) < OXL_64)
        Copy_Cell_Value(FRM_ARG(f, p_input), input);  // already specific
    else
        Derelativize_Cell(FRM_ARG(f, p_input), input, input_specifier);
    if (at != NOT_FOUND)
        PAYLOAD(Any, FRM_ARG(f, p_input)).second.u32 = at;
    uint32_t collection_len = opt_collection ? ARR_LEN(opt_collection) : 0;

    OXL_R r = Subparse_Core(f, known_len);
    Trim_Data_Stack_To(f->dsp_orig);

    *interrupted = false;
    if (r == &PG_R_Thrown)
        return Caught_Subparse_Throws(f, interrupted, opt_collection, collection_len);
    if (Is_Nulled(out) and opt_collection)
        Set_Array_Len_And_Terminate(opt_collection, collection_len);
    return false;
}

// Moves the feed of a pushed level back to the head of its block for
// another run, keeping the hold the frame took on the block's array.
void Rewind_Subparse(OXLFRM *f, const RELVAL *block, OXLSPEC *specifier) {
    OXLFEED *feed = f->feed;
    OXLARR *array = Cell_Array(block);
    uint32_t index = VAL_INDEX(block);
    if (feed->array == array and index < ARR_LEN(array)) {
        // The same block again: only the position goes back.  A hold the
        // feed still has would be let go of and taken again: it is kept.
        feed->value = ARR_AT(array, index);
        feed->index = index + 1;
        feed->pending = feed->value + 1;
        feed->gotten = nullptr;
        if (Get_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD)) {
            // Only a level that takes holds gives its feed one.
            OXL_ASSERT(Get_Eval_Flag(f, EVAL_FLAG_0x20_TOOK_HOLD));
            return;
        }
    }
    else {
        Release_Feed_Hold(feed);
        Setup_Any_Array_Feed(feed, block, specifier, 0);
    }
    if (
        Get_Eval_Flag(f, EVAL_FLAG_0x20_TOOK_HOLD)
        and not Is_End_Cell(feed->value)
        and not Get_Series_Info(feed->array, SERIES_INFO_HOLD)
    ){
        Set_Series_Info(feed->array, SERIES_INFO_HOLD);
        Set_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD);
    }
}

void End_Subparse(OXLFRM *f) {
    Finish_Action(f);
    Leave_Frame(f);
}

}  // namespace


//=//// ENTRY /////////////////////////////////////////////////////////////=//

uint16_t Parse_Keyword_Of(const RELVAL *v) {
    return Keyword_Sym(v);
}

bool Subparse_Throws(
    bool *interrupted, OXLVAL *out, const RELVAL *input,
    OXLSPEC *input_specifier, OXLFEED *rules, OXLARR *opt_collection,
    uint32_t find_flags)
{
    OXLFRM frame;
    Begin_Subparse(&frame, out, rules, opt_collection, find_flags);
    bool threw = Run_Subparse_Throws(
        &frame, interrupted, input, input_specifier, opt_collection);
    End_Subparse(&frame);
    return threw;
}


//
//  subparse: native [
//      "Internal support function for PARSE (acts as variadic to consume rules)"
//      return: [<opt> integer!]
//      input [any-series! any-array! quoted!]
//      find-flags [integer!]
//      collection [blank! any-series!]
//          "Array into which any KEEP values are collected"
//      <local> num-quotes operand
//  ]
//
DECLARE_NATIVE(subparse)
{
    // PARSE pushes and fills SUBPARSE frames itself; a call from script
    // would hand the engine a frame it did not lay out.
    (void)frame_;
    fail("SUBPARSE is for internal PARSE use only");
}


//
//  parse: native [
//      "Parse series according to grammar rules, return last match position"
//      return: [<opt> any-series! quoted!]
//          "null if rules failed, else terminal position of match"
//      input [<blank> any-series! quoted!] "Input series to parse"
//      rules [<blank> block!] "Rules to parse by"
//      /case "Uses case-sensitive comparison"
//  ]
//
DECLARE_NATIVE(parse)
{
    INCLUDE_PARAMS_OF_PARSE;

    OXLVAL *input = ARG(input);
    OXLVAL *rules = ARG(rules);
    bool cased = KIND_BYTE(ARG(case)) != OXL_NULLED;

    // Every quote level is looked through, those a QUOTED! cell holds too.
    Local_Cell unquoted;
    Copy_Cell_Value(&unquoted, input);
    Remove_All_Quote_Levels(&unquoted);
    if (not ANY_SERIES_KIND(KIND_BYTE(&unquoted)))
        fail("PARSE input must be an ANY-SERIES! (use AS BLOCK! for PATH!)");

    OXLFEED feed;
    Setup_Any_Array_Feed(&feed, rules, SPECIFIED, 0);

    bool interrupted;
    if (Subparse_Throws(
        &interrupted, D_OUT, input, SPECIFIED, &feed, nullptr,
        cased ? AM_FIND_CASE : 0
    )){
        return &PG_R_Thrown;
    }
    if (Is_Nulled(D_OUT))
        return nullptr;

    int64_t pos = Cell_Int64(D_OUT);
    if (pos < 0 or pos > 0xFFFFFFFF)
        fail(Error_Out_Of_Range(D_OUT));
    Copy_Cell_Value(D_OUT, input);
    uintptr_t quotes = Remove_All_Quote_Levels(D_OUT);
    *Cell_Index_Ref(D_OUT) = static_cast<uint32_t>(pos);
    return Add_Quote_Levels(D_OUT, quotes);
}


//
//  parse-accept: native [
//      "Accept the current parse rule (Internal Implementation Detail ATM)."
//  ]
//
DECLARE_NATIVE(parse_accept)
{
    (void)frame_;
    fail("PARSE-ACCEPT is for internal PARSE use only");
}


//
//  parse-reject: native [
//      "Reject the current parse rule (Internal Implementation Detail ATM)."
//  ]
//
DECLARE_NATIVE(parse_reject)
{
    (void)frame_;
    fail("PARSE-REJECT is for internal PARSE use only");
}


// The table of a later start-up may be allocated where the last one was,
// so the entries found in it are forgotten when the natives go.
void Forget_Parse_Natives(void)
{
    PG_Parse_Actions = {nullptr, nullptr, nullptr, nullptr};
}
