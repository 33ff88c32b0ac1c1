// The mold engine: the shared mold buffer and its push/pop discipline, the
// limit, quoting and null rules that hold for every value, the molding and
// forming of array contents, construction syntax and the mold stack that
// stops cycles.
//
// Molding appends in place to one long-lived buffer, so molding a value
// allocates nothing but the copy its pop makes; nested molds share the
// buffer.  The buffer shrinks back only at a push after a very large mold.

#include <cstdio>
#include <cstring>

#include "sys-mold.hpp"
#include "sys-boot.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-char.hpp"
#include "sys-ext.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "sys-text.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-context.hpp"
#include "tmp-sysobj.hpp"


OXLSTR *TG_Mold_Buf = nullptr;
OXLSER *TG_Mold_Stack = nullptr;
bool TG_Pushing_Mold = false;

namespace {

// Spare capacity past which a push gives memory back, and what it keeps.
constexpr uint32_t MOLD_BUF_SHRINK_SPARE = 100000;
constexpr uint32_t MOLD_BUF_SHRINK_KEEP = 10000;

// Cuts the buffer back to a mold's start (or a trap's record).  The
// bookmark goes too: it may name a position of the text cut away.
void Cut_Mold_Buf(uint32_t len, uint32_t size)
{
    OXLSTR *buf = TG_Mold_Buf;
    OXL_ASSERT(STR_SIZE(buf) >= size and STR_LEN(buf) >= len);
    Free_String_Bookmarks(buf);
    Set_String_Len_Size(buf, len, size);
}

void Check_Pushed(const OXLMOLD *mo, const char *what)
{
    if (mo->series == nullptr)
        panic(what);
    if (mo->series != TG_Mold_Buf or STR_SIZE(mo->series) < mo->offset)
        panic("mold state does not match the mold buffer (popped out of order?)");
}

inline void Append_Char(OXLMOLD *mo, char c) {
    Append_Ascii_Len(mo->series, &c, 1);
}

}  // namespace


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

void Startup_Mold(uint32_t size)
{
    TG_Mold_Stack = Make_Series(10, sizeof(void *), SERIES_FLAG_ALWAYS_DYNAMIC);
    Set_Series_Len_Non_String(TG_Mold_Stack, 0);

    TG_Mold_Buf = Make_String_Core(size, SERIES_FLAG_ALWAYS_DYNAMIC);
    TG_Pushing_Mold = false;
}

void Shutdown_Mold(void)
{
    Free_String_Bookmarks(TG_Mold_Buf);
    Free_Unmanaged_Series(TG_Mold_Buf);
    TG_Mold_Buf = nullptr;

    Free_Unmanaged_Series(TG_Mold_Stack);
    TG_Mold_Stack = nullptr;
}


//=//// PUSHING AND POPPING ///////////////////////////////////////////////=//

void Push_Mold(OXLMOLD *mo)
{
    if (TG_Pushing_Mold)
        panic("Push_Mold() is not re-entrant");
    if (mo->series != nullptr)
        panic("Push_Mold() of a mold state already pushed");
    TG_Pushing_Mold = true;

    OXLSTR *buf = TG_Mold_Buf;
    mo->series = buf;
    mo->offset = STR_SIZE(buf);
    mo->start_index = static_cast<int32_t>(STR_LEN(buf));

    if (Get_Mold_Flag(mo, MOLD_FLAG_THROTTLE) and mo->limit < MOLD_LIMIT_MIN)
        panic("limited mold with a limit too small for its three dots");

    uint32_t used = STR_SIZE(buf);
    if (Get_Mold_Flag(mo, MOLD_FLAG_PRESIZE)) {
        if (SER_REST(buf) < mo->presize) {
            Expand_Series(buf, used, mo->presize);  // only the capacity grows
            Set_Series_Used(buf, used);
            *STR_TAIL(buf) = '\0';
        }
    }
    else if (used == 0 and SER_REST(buf) > MOLD_BUF_SHRINK_SPARE) {
        // Only the push of an outermost mold gives memory back: a push
        // nested in a mold that is still growing would copy that mold's
        // whole text again at every doubling of the buffer.
        uint32_t len = STR_LEN(buf);
        Free_String_Bookmarks(buf);
        Remake_Series(buf, used + MOLD_BUF_SHRINK_KEEP, 1, NODE_FLAG_NODE);
        Set_String_Len_Size(buf, len, used);
    }

    // Until the system object exists (boot phase 2) there is no option to
    // read: the full count is used.
    if (Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT)
        or PG_Boot_Phase < BOOT_PHASE_ERRORS
        or Root_System == nullptr
    ){
        mo->decimal_digits = MOLD_DIGITS_MAX;
    }
    else {
        int32_t digits = Get_System_Int(
            SYS_OPTIONS, OPTIONS_DECIMAL_DIGITS, MOLD_DIGITS_MAX);
        if (digits < 0)
            digits = 0;
        if (digits > MOLD_DIGITS_MAX)
            digits = MOLD_DIGITS_MAX;
        mo->decimal_digits = static_cast<uint8_t>(digits);
    }

    TG_Pushing_Mold = false;
}

void Throttle_Mold(OXLMOLD *mo)
{
    if (not Get_Mold_Flag(mo, MOLD_FLAG_THROTTLE))
        return;

    uint32_t len = Mold_Len(mo);
    uint32_t limit = mo->limit < MOLD_LIMIT_MIN ? MOLD_LIMIT_MIN : mo->limit;
    if (len <= limit)
        return;

    // Cut back by whole codepoints, never into the text before the push:
    // with a limit of at least 3 the cut stays within this mold's own text.
    uint32_t overage = len - limit + MOLD_LIMIT_MIN;
    OXLSTR *buf = mo->series;
    const uint8_t *head = STR_HEAD(buf) + mo->offset;
    const uint8_t *bp = STR_TAIL(buf);
    for (uint32_t n = 0; n < overage; ++n) {
        OXL_ASSERT(bp > head);
        bp = Back_Scan_UTF8_Char(bp);
    }
    Cut_Mold_Buf(STR_LEN(buf) - overage,
                 static_cast<uint32_t>(bp - STR_HEAD(buf)));
    Append_Ascii_Len(buf, "...", 3);
}

OXLSTR *Pop_Molded_String(OXLMOLD *mo)
{
    Check_Pushed(mo, "Pop_Molded_String() of a mold that was never pushed");
    Throttle_Mold(mo);

    uint32_t size = static_cast<uint32_t>(Mold_Size(mo));
    uint32_t len = Mold_Len(mo);
    OXLSTR *out = Make_String(size);
    memcpy(STR_HEAD(out), STR_HEAD(mo->series) + mo->offset, size);
    Set_String_Len_Size(out, len, size);

    Cut_Mold_Buf(static_cast<uint32_t>(mo->start_index),
                 static_cast<uint32_t>(mo->offset));
    mo->series = nullptr;
    return out;
}

OXLSER *Pop_Molded_Binary(OXLMOLD *mo)
{
    Check_Pushed(mo, "Pop_Molded_Binary() of a mold that was never pushed");
    Throttle_Mold(mo);

    uint32_t size = static_cast<uint32_t>(Mold_Size(mo));
    OXLSER *bin = Make_Binary_Series(size, 0);
    memcpy(Series_Data_Raw(bin), STR_HEAD(mo->series) + mo->offset, size);
    Set_Series_Len_Non_String(bin, size);

    Cut_Mold_Buf(static_cast<uint32_t>(mo->start_index),
                 static_cast<uint32_t>(mo->offset));
    mo->series = nullptr;
    return bin;
}

void Drop_Mold_Core(OXLMOLD *mo, bool not_pushed_ok)
{
    if (mo->series == nullptr) {
        if (not_pushed_ok)
            return;
        panic("Drop_Mold() of a mold that was never pushed");
    }
    Check_Pushed(mo, "Drop_Mold()");
    Cut_Mold_Buf(static_cast<uint32_t>(mo->start_index),
                 static_cast<uint32_t>(mo->offset));
    mo->series = nullptr;
}

uint8_t *Prep_Mold_Overestimated(OXLMOLD *mo, uint32_t count)
{
    OXLSTR *buf = mo->series;
    uint32_t size = STR_SIZE(buf);
    if (static_cast<uint64_t>(size) + count + 1 > MAX_SERIES_BYTES)
        Fail_No_Memory(static_cast<uint64_t>(size) + count + 1);
    Grow_Series_Used(buf, count);
    STR_HEAD(buf)[size + count] = '\0';
    return STR_HEAD(buf) + size;
}

uint32_t Mold_Limit_From_Int(const RELVAL *limit)
{
    int32_t n = Int32(limit);  // fails out-of-range beyond 32 bits
    if (n < static_cast<int32_t>(MOLD_LIMIT_MIN))
        Fail_Out_Of_Range(limit);
    return static_cast<uint32_t>(n);
}


//=//// MOLDING VALUES ////////////////////////////////////////////////////=//

void Mold_Or_Form_Value(OXLMOLD *mo, const RELVAL *v, bool form)
{
    Fail_If_C_Stack_Overflowing(&form);

    const RELVAL *cell = v;
    uintptr_t depth;
    uint8_t kind_byte = KIND_BYTE(v);
    if (kind_byte == OXL_QUOTED) {
        depth = Quoted_Cell_Depth(v);
        cell = Quoted_Inner_Cell(v);
    }
    else
        depth = kind_byte / OXL_64;

    for (uintptr_t n = 0; n < depth; ++n)
        Append_Char(mo, '\'');

    if (kind_byte == OXL_0_END) {
        printf("!!! Request to MOLD or FORM a OXL_0 value !!!\n");
        fflush(stdout);
        Append_Ascii(mo->series, "!!!OXL_0!!!");
        panic(v);
    }

    Oxl_Kind kind = CELL_KIND(cell);
    if (kind == OXL_NULLED) {
        if (depth != 0)
            return;  // the apostrophes are the whole text of a quoted null

        // Nulls are not values; a correct caller never molds one.  This is
        // a diagnostic, not an error.
        printf("!!! Request to MOLD or FORM a NULL !!!\n");
        fflush(stdout);
        Append_Ascii(mo->series, "!!!null!!!");
        return;
    }

    if (kind >= OXL_MAX)
        panic(v);  // a pseudo-kind is never molded

    Kind_Hook_Row *row = kind == OXL_CUSTOM
        ? CUST_ROW(CELL_CUSTOM_TYPE(cell))
        : &Kind_Hook_Table[kind];
    if (row->mold == nullptr)
        panic(v);
    row->mold(mo, cell, form);
}

OXLSTR *Copy_Mold_Or_Form_Value(const RELVAL *v, uint32_t mold_flags,
                                bool form)
{
    DECLARE_MOLD (mo);
    mo->mold_flags = mold_flags;
    Push_Mold(mo);
    Mold_Or_Form_Value(mo, v, form);
    return Pop_Molded_String(mo);
}


//=//// ARRAYS ////////////////////////////////////////////////////////////=//

void New_Indented_Line(OXLMOLD *mo)
{
    // A space or tab that ends this mold's own text becomes the line feed,
    // so no line ends in white space; text before the push is never
    // rewritten.
    OXLSTR *buf = mo->series;
    uint32_t size = STR_SIZE(buf);
    if (size > mo->offset) {
        uint8_t *last = STR_HEAD(buf) + size - 1;
        if (*last == ' ' or *last == '\t')
            *last = '\n';
        else
            Append_Char(mo, '\n');
    }
    else
        Append_Char(mo, '\n');

    if (Get_Mold_Flag(mo, MOLD_FLAG_NO_INDENT))
        return;
    for (int32_t n = 0; n < mo->indent_level; ++n)
        Append_Ascii_Len(buf, "    ", 4);
}

void Mold_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                   const char *delimiters)
{
    char open = delimiters[0];  // two characters, either of them may be 0
    char close = delimiters[1];

    if (Find_Pointer_In_Series(TG_Mold_Stack, a) != -1) {
        if (open != '\0')
            Append_Char(mo, open);
        Append_Ascii_Len(mo->series, "...", 3);
        if (close != '\0')
            Append_Char(mo, close);
        return;
    }

    Push_Pointer_To_Series(TG_Mold_Stack, a);
    if (open != '\0')
        Append_Char(mo, open);

    bool indented = false;
    bool first = true;
    for (uint32_t i = index; i < ARR_LEN(a); ++i) {
        const RELVAL *item = ARR_AT(a, i);
        if (GET_CELL_FLAG(item, NEWLINE_BEFORE)) {
            if (close != '\0') {
                if (not indented) {
                    ++mo->indent_level;
                    indented = true;
                }
                New_Indented_Line(mo);
            }
            else if (not first)
                New_Indented_Line(mo);
        }

        Mold_Value(mo, item);
        first = false;

        if (i + 1 < ARR_LEN(a)
            and not GET_CELL_FLAG(ARR_AT(a, i + 1), NEWLINE_BEFORE)
        ){
            Append_Char(mo, ' ');
        }
    }

    if (indented)
        --mo->indent_level;

    if (close != '\0') {
        if (Get_Array_Flag(a, ARRAY_FLAG_NEWLINE_AT_TAIL))
            New_Indented_Line(mo);
        Append_Char(mo, close);
    }

    Drop_Pointer_From_Series(TG_Mold_Stack, a);
}

void Form_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                   OXLCTX *opt_context)
{
    // Forming a block that holds itself would never end: like a mold, the
    // form of an array already being formed is "...".
    if (Find_Pointer_In_Series(TG_Mold_Stack, a) != -1) {
        Append_Ascii_Len(mo->series, "...", 3);
        return;
    }
    Push_Pointer_To_Series(TG_Mold_Stack, a);

    for (uint32_t i = index; i < ARR_LEN(a); ++i) {
        const RELVAL *item = ARR_AT(a, i);

        const RELVAL *var = nullptr;
        uint8_t kind_byte = KIND_BYTE(item);
        if (opt_context != nullptr
            and (kind_byte == OXL_WORD or kind_byte == OXL_GET_WORD)
        ){
            var = Select_Canon_In_Context(opt_context, Cell_Word_Canon(item));
        }
        if (var != nullptr and KIND_BYTE(var) == OXL_NULLED)
            Append_Ascii(mo->series, "null");  // a message names a null field
        else if (var != nullptr)
            Mold_Value(mo, var);
        else
            Form_Value(mo, item);

        if (Get_Mold_Flag(mo, MOLD_FLAG_NEWLINE_EACH)) {
            Append_Char(mo, '\n');
            continue;
        }
        if (i + 1 >= ARR_LEN(a) or Get_Mold_Flag(mo, MOLD_FLAG_NO_SPACE))
            continue;

        // No space at the start of this mold's text or after a line feed.
        OXLSTR *buf = mo->series;
        if (STR_SIZE(buf) == mo->offset or STR_TAIL(buf)[-1] == '\n')
            continue;
        Append_Char(mo, ' ');
    }

    Drop_Pointer_From_Series(TG_Mold_Stack, a);
}

void Mold_Or_Form_Array_At(OXLMOLD *mo, const OXLARR *a, uint32_t index,
                           bool form)
{
    if (form)
        Form_Array_At(mo, a, index, nullptr);
    else
        Mold_Array_At(mo, a, index, "[]");
}


//=//// CONSTRUCTION SYNTAX ///////////////////////////////////////////////=//

void Pre_Mold_Core(OXLMOLD *mo, const RELVAL *v, bool all)
{
    Append_Ascii(mo->series, all ? "#[" : "make ");
    Append_Spelling(mo->series, Canon_Of_Symbol(CELL_KIND(v)));
    Append_Char(mo, ' ');
}

void Post_Mold(OXLMOLD *mo, const RELVAL *v)
{
    uint32_t index = VAL_INDEX(v);
    if (index != 0) {
        char buf[NUMBER_TEXT_BUF_SIZE];
        uint32_t len = Emit_Integer(buf, static_cast<int64_t>(index) + 1);
        Append_Char(mo, ' ');
        Append_Ascii_Len(mo->series, buf, len);
    }
    if (Get_Mold_Flag(mo, MOLD_FLAG_CONSTRUCT))
        Append_Char(mo, ']');
}

void End_Mold_Core(OXLMOLD *mo, bool all)
{
    if (all)
        Append_Char(mo, ']');
}


//=//// DELIMIT ///////////////////////////////////////////////////////////=//

bool Form_Reduce_Throws(OXLVAL *out, const OXLARR *a, uint32_t index,
                        OXLSPEC *specifier, const RELVAL *delimiter)
{
    if (delimiter and KIND_BYTE(delimiter) == OXL_NULLED)
        delimiter = nullptr;
    if (delimiter and KIND_BYTE(delimiter) == OXL_BLANK)
        delimiter = Root_Space_Char;
    OXL_ASSERT(
        delimiter == nullptr or KIND_BYTE(delimiter) == OXL_CHAR
        or KIND_BYTE(delimiter) == OXL_TEXT);

    DECLARE_MOLD(mo);
    Push_Mold(mo);

    OXLFEED feed;
    uintptr_t feed_flags =
        TG_Top_Frame and Get_Feed_Flag(TG_Top_Frame->feed, FEED_FLAG_CONST)
            ? FEED_FLAG_CONST : 0;
    Setup_Array_Feed(
        &feed, nullptr, const_cast<OXLARR *>(a),
        index < ARR_LEN(a) ? index : ARR_LEN(a), specifier, feed_flags);

    bool nothing_formed = true;
    bool pending = false;  // a delimiter is owed before the next value

    if (SECOND_BYTE(feed.value->header) != 0) {
        OXLFRM f;
        Setup_Frame(&f, &feed, EVAL_MASK_DEFAULT);
        Enter_Frame(out, &f);
        do {
            Init_End_Cell(out);
            if (Eval_Single_Step_Throws(&f)) {
                Drop_Mold(mo);
                Cancel_Frame(&f);
                return true;
            }
            if (SECOND_BYTE(out->header) == 0)
                continue;  // only invisible expressions: nothing to form
            switch (KIND_BYTE(out)) {
              case OXL_NULLED:  // skipped, delimiters and all
                break;

              case OXL_BLANK:  // a space, never between delimiters
                nothing_formed = false;
                Append_Char(mo, ' ');
                pending = false;
                break;

              case OXL_CHAR:  // as it is, never between delimiters
                nothing_formed = false;
                Append_Codepoint(mo->series, Cell_Codepoint_Ref(out));
                pending = false;
                break;

              default:
                nothing_formed = false;
                if (delimiter and pending)
                    Form_Value(mo, delimiter);
                Form_Value(mo, out);
                pending = (delimiter != nullptr);
                break;
            }
        } while (SECOND_BYTE(feed.value->header) != 0);
        Leave_Frame(&f);
    }

    if (nothing_formed) {
        Drop_Mold(mo);
        Reset_Cell_Header_Tracked(out, OXL_NULLED, 0);
        return false;
    }
    Init_Any_String_At(out, OXL_TEXT, Pop_Molded_String(mo), 0);
    return false;
}


//=//// THE MOLD STACK ////////////////////////////////////////////////////=//

namespace {

inline const void **Pointer_Slots(const OXLSER *s) {
    OXL_ASSERT(SER_WIDE(s) == sizeof(void *));
    return reinterpret_cast<const void **>(Series_Data_Raw(s));
}

}  // namespace

int32_t Find_Pointer_In_Series(const OXLSER *s, const void *p)
{
    const void **slots = Pointer_Slots(s);
    uint32_t used = SER_USED(s);
    for (uint32_t i = 0; i < used; ++i)
        if (slots[i] == p)
            return static_cast<int32_t>(i);
    return -1;
}

void Push_Pointer_To_Series(OXLSER *s, const void *p)
{
    uint32_t used = SER_USED(s);
    if (used + 1 >= SER_REST(s))
        Extend_Series(s, 8);
    Pointer_Slots(s)[used] = p;
    Set_Series_Len_Non_String(s, used + 1);
}

void Drop_Pointer_From_Series(OXLSER *s, const void *p)
{
    uint32_t used = SER_USED(s);
    if (used == 0 or Pointer_Slots(s)[used - 1] != p)
        panic("Drop_Pointer_From_Series() of a pointer that is not the last");
    Set_Series_Len_Non_String(s, used - 1);
}


//=//// TRAPS /////////////////////////////////////////////////////////////=//

void Snap_Mold_State_For_Trap(uint32_t *buf_len, uint64_t *buf_size,
                              uint32_t *stack_len)
{
    if (TG_Mold_Buf == nullptr) {
        *buf_len = 0;
        *buf_size = 0;
        *stack_len = 0;
        return;
    }
    *buf_len = STR_LEN(TG_Mold_Buf);
    *buf_size = STR_SIZE(TG_Mold_Buf);
    *stack_len = SER_USED(TG_Mold_Stack);
}

void Restore_Mold_State_For_Trap(uint32_t buf_len, uint64_t buf_size,
                                 uint32_t stack_len)
{
    TG_Pushing_Mold = false;
    if (TG_Mold_Buf == nullptr)
        return;

    // A failure between growing the buffer and setting its length can leave
    // the byte size ahead of the length; both are simply set back.
    OXL_ASSERT(STR_SIZE(TG_Mold_Buf) >= buf_size);
    Free_String_Bookmarks(TG_Mold_Buf);
    Set_String_Len_Size(TG_Mold_Buf, buf_len, static_cast<uint32_t>(buf_size));

    OXL_ASSERT(SER_USED(TG_Mold_Stack) >= stack_len);
    Set_Series_Len_Non_String(TG_Mold_Stack, stack_len);
}
