// What the context and binding tests share: a core brought up as far as
// symbols, the data stack and the collector, a word list that numbers the
// symbols the binding layer names, and a small reader that turns test text
// into arrays (words of the four kinds, quoted words, integers, blanks,
// text, blocks, groups and paths), since the scanner is not used here.

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys-bind.hpp"
#include "sys-gc.hpp"
#include "sys-hash.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-word.hpp"
#include "sweep-managed.hpp"
#include "core-fixture.hpp"

// A failure before errors exist panics naming its category and id symbols
// (both 0 for an error made from text).
#define EXPECT_FAILS_WITH(statement, cat, id) \
    EXPECT_EXIT({ fflush(stdout); dup2(2, 1); statement; }, \
        ::testing::ExitedWithCode(255), \
        "cat_sym = " + std::to_string(cat) + ", id_sym = " + std::to_string(id))

// Brings the core up in dependency order for each test and takes it down in reverse order of need,
// checking on the way that nothing was left behind. Test text goes through Read, whose three
// helpers recurse over nested brackets and hand back managed arrays with every word interned. The
// inspection helpers turn contexts, arrays and cells back into names and numbers a test can
// compare. Managed arrays, strings and contexts are not freed by the tests; they last until the
// sweep in TearDown.
class ContextTest : public ::testing::Test {
  protected:
    // Filled and freed within SetUp, so the pointer is stale once a test body runs.
    OXLARR *words = nullptr;

    void SetUp() override {
        PG_Always_Malloc = false;
        TG_Eval_Tick = 1;
        TG_Stack_Limit = 0;
        oxl_test::Startup_Interning_Core();
        Startup_Constant_Cells();
        Startup_Collector();
        Startup_Data_Stack(DS_START_CELLS);

        // Symbol numbers the binding layer and the symbol table rely on;
        // the rest are fillers.
        words = New_Array_Core(400, 0);
        // Symbol n lives in cell n - 1, so symbol 77, "true", is cell 76. The tests on n replace
        // the filler name, and the last one that matches wins.
        for (uint32_t n = 1; n <= 400; ++n) {
            std::string text = "w" + std::to_string(n);
            if (n == 3) text = "blank!";
            if (n == SYM_SELF) text = "self";
            if (n == 77) text = "true";
            if (n == 177) text = "|";
            if (n == 379) text = "open";
            if (n >= SYM_DUMMY1 and n <= SYM_DUMMY9)
                text = "dummy" + std::to_string(n - SYM_DUMMY1 + 1);
            // For the dummies the suffix counts from 1: n equal to SYM_DUMMY1 + 3 gives "dummy4".
            if (n == SYM_LET) text = "let";
            Init_Any_Word_Cell(ARR_AT(words, n - 1), OXL_WORD, Sp(text));
        }
        // The cells were written straight into the array's storage, so its length must be set
        // before Startup_Symbols can walk it.
        Set_Array_Len_And_Terminate(words, 400);
        Startup_Symbols(words);
        // The array was made with no flags and is therefore unmanaged; the sweep in TearDown would
        // not release it, and it would count as a leak.
        Free_Unmanaged_Series(words);
    }

    void TearDown() override {
        // The three checks come first because they read the canon table, the collect buffer and
        // the data stack, which the calls below tear down.
        Expect_Binder_Slots_Clear();
        EXPECT_EQ(ARR_LEN(TG_Buf_Collect), 0u);
        EXPECT_EQ(DSP, 0u);
        Shutdown_Data_Stack();
        Shutdown_Collector();
        Shutdown_Symbols();
        // Managed series go while the intern table and the pools still exist, since interned
        // strings are among them.
        Sweep_Managed_Nodes();
        Shutdown_Interning();
        Shutdown_CRC();
        Shutdown_Char_Cases();
        Shutdown_GC();
        Shutdown_Pools();
        // Zero only when every allocation has been returned, so a manual series forgotten by a
        // test shows up here.
        EXPECT_EQ(PG_Mem_Usage, 0);
    }

    // Every canon's binder slots must be 0 outside a binding walk.
    static void Expect_Binder_Slots_Clear() {
        OXLSTR **slots = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Canons_By_Hash));
        uint32_t dirty = 0;
        for (uint32_t i = 0; i < SER_USED(PG_Canons_By_Hash); ++i) {
            OXLSTR *canon = slots[i];
            // The hash table is sparse: a slot may never have been used, or may hold the marker of
            // a removed canon, and neither can be dereferenced.
            if (canon == nullptr or canon == DELETED_CANON)
                continue;
            if (canon->misc.bind_index.high != 0 or canon->misc.bind_index.low != 0) {
                // Each dirty canon is reported by name and the walk goes on, so one run shows all
                // of them.
                ADD_FAILURE() << "binder slot left set on " << Text(canon);
                ++dirty;
            }
        }
        EXPECT_EQ(dirty, 0u);
    }

    static OXLSTR *Sp(const std::string &text) {
        return Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }

    // Goes from a spelling to the canon that carries the binder slots.
    static OXLSTR *Canon(const std::string &text) { return STR_CANON(Sp(text)); }

    static std::string Text(const OXLSTR *s) {
        return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
    }

    //=//// THE TEST READER ///////////////////////////////////////////////=//

    // Tokens are separated by spaces; [ ] and ( ) nest; a/b is a path of
    // words; "x" is TEXT! (no spaces inside); _ is BLANK!; digits are an
    // INTEGER!; x: :x @x are the set, get and sym forms; each leading '
    // adds a quote level.
    OXLARR *Read(const std::string &source) {
        size_t pos = 0;
        // The '\0' closer marks the top level, where running out of text is the proper end and not
        // an unclosed bracket.
        OXLARR *a = Read_Until(source, pos, '\0');
        return a;
    }

    // A BLOCK! cell of the text read, in `out`.
    OXLVAL *Block(RELVAL *out, const std::string &source, uint32_t index = 0) {
        return Init_Any_Series_At_Core(out, OXL_BLOCK, Read(source), index, nullptr);
    }

    static OXLARR *Managed_Array(const std::vector<OXLVAL> &cells) {
        // The extra cell keeps the capacity above zero, so "[]" reads as a valid empty array.
        OXLARR *a = New_Array_Core(
            static_cast<uint32_t>(cells.size()) + 1,
            NODE_FLAG_MANAGED | SERIES_FLAG_ALWAYS_DYNAMIC);
        for (const OXLVAL &cell : cells)
            Copy_Cell_Value(Alloc_Tail_Array(a), &cell);
        return a;
    }

    // Leaves pos just past the closer, so the caller carries on with the next item. For "a [b] c"
    // the inner call starts at b, consumes the ] and returns with pos on the space before c.
    OXLARR *Read_Until(const std::string &s, size_t &pos, char closer) {
        std::vector<OXLVAL> cells;
        while (true) {
            while (pos < s.size() and s[pos] == ' ')
                ++pos;
            if (pos >= s.size()) {
                EXPECT_EQ(closer, '\0') << "unclosed array in: " << s;
                break;
            }
            if (s[pos] == closer) {
                ++pos;
                break;
            }
            cells.emplace_back();
            // The pointer stays good during Read_Item because a nested call collects into a vector
            // of its own; this one grows only on the next turn.
            OXLVAL *out = &cells.back();
            Prepare_Stack_Cell(out);
            Read_Item(out, s, pos);
        }
        return Managed_Array(cells);
    }

    void Read_Item(OXLVAL *out, const std::string &s, size_t &pos) {
        uintptr_t quotes = 0;
        while (s[pos] == '\'') {
            ++quotes;
            ++pos;
        }
        if (s[pos] == '[' or s[pos] == '(') {
            char closer = s[pos] == '[' ? ']' : ')';
            ++pos;
            OXLARR *a = Read_Until(s, pos, closer);
            Init_Any_Series_At_Core(
                out, closer == ']' ? OXL_BLOCK : OXL_GROUP, a, 0, nullptr);
        }
        else {
            size_t end = pos;
            // An opening bracket does not end a token, so it needs a space before it; a closing
            // one does, so "[a]" needs none.
            while (end < s.size() and s[end] != ' ' and s[end] != ']' and s[end] != ')')
                ++end;
            Read_Token(out, s.substr(pos, end - pos));
            pos = end;
        }
        // Quotes are counted first but added last, because filling in the cell would overwrite
        // them. "''a" becomes the word a with two levels, and "'[a b]" quotes the whole block.
        if (quotes)
            Add_Quote_Levels(out, quotes);
    }

    void Read_Token(OXLVAL *out, const std::string &t) {
        if (t == "_") {
            Reset_Cell_Header_Tracked(out, OXL_BLANK, 0);
            return;
        }
        // Only a leading digit makes an integer, so "-5" is read as a word.
        if (t[0] >= '0' and t[0] <= '9') {
            Init_Integer_Cell(out, std::stoll(t));
            return;
        }
        if (t[0] == '"') {
            // Drops both quote marks: a four-character token "ab" leaves a body of 2 bytes in a
            // series of 3.
            std::string body = t.substr(1, t.size() - 2);
            OXLSER *str = Make_Series(
                static_cast<uint32_t>(body.size() + 1), 1,
                SERIES_FLAG_IS_STRING | SERIES_FLAG_STRING_NONSYMBOL);
            LINK(str).node = nullptr;
            memcpy(Series_Data_Raw(str), body.data(), body.size());
            // The byte count is passed as the codepoint count too, which holds for ASCII text
            // only.
            Set_String_Len_Size(static_cast<OXLSTR *>(str),
                static_cast<uint32_t>(body.size()), static_cast<uint32_t>(body.size()));
            Init_Any_Series_At_Core(out, OXL_TEXT, str, 0, nullptr);
            return;
        }
        size_t slash = t.find('/');
        // Tested before the colon and @ forms, so "a/b:" is a path whose last word is spelled
        // "b:". A lone "/" stays a word.
        if (slash != std::string::npos and t.size() > 1) {
            std::vector<OXLVAL> parts;
            size_t start = 0;
            while (true) {
                size_t next = t.find('/', start);
                parts.emplace_back();
                Prepare_Stack_Cell(&parts.back());
                // For "a/b" the first turn takes "a" and moves start to 2; the second finds no
                // slash, and npos makes substr take the rest, "b".
                Init_Any_Word_Cell(&parts.back(), OXL_WORD,
                    Sp(t.substr(start, next == std::string::npos ? next : next - start)));
                if (next == std::string::npos)
                    break;
                start = next + 1;
            }
            OXLARR *a = Managed_Array(parts);
            // The flag declares that the first payload slot holds a node, so it must go with the
            // array stored there.
            Reset_Cell_Header_Tracked(out, OXL_PATH, CELL_FLAG_FIRST_IS_NODE);
            PAYLOAD(Any, out).first.node = NOD(a);
            PAYLOAD(Any, out).second.u = 0;
            EXTRA(Binding, out).node = nullptr;
            return;
        }
        // The size tests let a bare ":" or "@" fall through to a plain word.
        if (t.size() > 1 and t.back() == ':') {
            Init_Any_Word_Cell(out, OXL_SET_WORD, Sp(t.substr(0, t.size() - 1)));
            return;
        }
        if (t.size() > 1 and t[0] == ':') {
            Init_Any_Word_Cell(out, OXL_GET_WORD, Sp(t.substr(1)));
            return;
        }
        if (t.size() > 1 and t[0] == '@') {
            Init_Any_Word_Cell(out, OXL_SYM_WORD, Sp(t.substr(1)));
            return;
        }
        Init_Any_Word_Cell(out, OXL_WORD, Sp(t));
    }

    //=//// INSPECTION ////////////////////////////////////////////////////=//

    static std::vector<std::string> Key_Names(const OXLCTX *c) {
        std::vector<std::string> names;
        // Keys count from 1, and CTX_LEN is itself a valid position.
        for (uint32_t n = 1; n <= CTX_LEN(c); ++n)
            names.push_back(Text(VAL_KEY_SPELLING(CTX_KEY(c, n))));
        return names;
    }

    // Every top-level item must be a word; nested arrays are not entered.
    static std::vector<std::string> Word_Names(const OXLARR *a) {
        std::vector<std::string> names;
        for (const RELVAL *v = ARR_HEAD(a); NOT_END(v); ++v)
            names.push_back(Text(VAL_WORD_SPELLING(v)));
        return names;
    }

    // Looks beneath any quote levels, so a quoted word reports the binding of the word inside.
    static OXLNOD *Binding_Of(const RELVAL *v) {
        return EXTRA(Binding, VAL_UNESCAPED(v)).node;
    }

    // Read as signed, so a negative index comes back negative.
    static int32_t Index_Of(const RELVAL *v) {
        return PAYLOAD(Any, VAL_UNESCAPED(v)).second.i32;
    }

    // A managed OBJECT! context with the given keys, each variable set to
    // the integer of its position.
    OXLCTX *Make_Object(std::initializer_list<const char *> keys) {
        OXLCTX *c = Alloc_Context(OXL_OBJECT, static_cast<uint32_t>(keys.size()));
        int64_t i = 1;
        // Keys "a" and "b" get 1 and 2, so Int_Var(c, n) returns n until a test changes the
        // variable.
        for (const char *k : keys)
            Init_Integer_Cell(Append_Context(c, nullptr, Sp(k)), i++);
        Manage_Series(c);
        return c;
    }

    static int64_t Int_Var(const OXLCTX *c, uint32_t n) {
        const RELVAL *v = CTX_VAR(c, n);
        EXPECT_EQ(KIND_BYTE(v), OXL_INTEGER);
        return Cell_Int64(v);
    }
};
