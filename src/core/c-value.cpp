// Cells: the global constant cells, the evaluator tick, the reports of the
// guarded accessors, the binding store used by copying, and the pairings
// that hold values quoted four levels deep or more; probes, which print
// what any pointer is.

#include <cinttypes>
#include <cstdio>

#include "sys-node.hpp"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-quoted.hpp"
#include "sys-value.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-gc.hpp"
#include "sys-mold.hpp"
#include "sys-text.hpp"
#include "sys-string-build.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-context.hpp"


// The evaluator's step counter.  It starts at 1, so that every tick recorded
// in a cell is positive and an unreadable cell's negated tick is negative.
uint64_t TG_Eval_Tick = 1;

OXLNOD *PG_Skinner_Return_Helper_Paramlist = nullptr;


//=//// GLOBAL CELLS //////////////////////////////////////////////////////=//

static constexpr OXLVAL Make_End_Node() {
    OXLVAL v{};
    v.header.bits = NODE_FLAG_NODE;
    return v;
}

// An END from the first instruction on, so that nothing ever sees it as
// anything else; start-up writes it again.
constinit OXLVAL PG_End_Node = Make_End_Node();

OXLVAL PG_Nulled_Cell;
OXLVAL PG_Blank_Value;
OXLVAL PG_False_Value;
OXLVAL PG_True_Value;
OXLVAL PG_Void_Value;

OXLVAL PG_R_Thrown;
OXLVAL PG_R_Invisible;
OXLVAL PG_R_Redo_Unchecked;
OXLVAL PG_R_Redo_Checked;
OXLVAL PG_R_Reference;
OXLVAL PG_R_Immediate;

void Startup_End_Node(void)
{
    PG_End_Node = Make_End_Node();
}

// Header node+cell with the kind in both kind and mirror byte; extra and
// payload zero.
static void Init_Constant_Cell(OXLVAL *v, uint8_t kind)
{
    v->header.bits = NODE_FLAG_NODE | NODE_FLAG_CELL
        | (uintptr_t{kind} << 8) | (uintptr_t{kind} << 24);
    v->extra.Any.u = 0;
    v->payload.first.u = 0;
    v->payload.second.u = 0;
}

void Startup_Constant_Cells(void)
{
    Init_Constant_Cell(&PG_Nulled_Cell, OXL_NULLED);
    Track_Cell_Origin_Debug(&PG_Nulled_Cell);
    Init_Constant_Cell(&PG_Blank_Value, OXL_BLANK);
    Track_Cell_Origin_Debug(&PG_Blank_Value);
    Init_Constant_Cell(&PG_Void_Value, OXL_VOID);
    Track_Cell_Origin_Debug(&PG_Void_Value);

    Init_Constant_Cell(&PG_False_Value, OXL_LOGIC);  // flag byte 0
    Init_Constant_Cell(&PG_True_Value, OXL_LOGIC);
    PG_True_Value.payload.first.u = 1;  // flag byte 1

    Init_Constant_Cell(&PG_R_Thrown, OXL_R_THROWN);
    Init_Constant_Cell(&PG_R_Invisible, OXL_R_INVISIBLE);
    Init_Constant_Cell(&PG_R_Redo_Unchecked, OXL_R_REDO);  // extra byte 0
    Init_Constant_Cell(&PG_R_Redo_Checked, OXL_R_REDO);
    PG_R_Redo_Checked.extra.Any.u = 1;
    Init_Constant_Cell(&PG_R_Reference, OXL_R_REFERENCE);
    Init_Constant_Cell(&PG_R_Immediate, OXL_R_IMMEDIATE);
}


//=//// GUARD REPORTS /////////////////////////////////////////////////////=//

[[noreturn]] void Panic_Cell_Access(
    const void *v, const char *message, Oxl_Where where)
{
    printf("%s\n", message);
    Panic_Core(v, TG_Eval_Tick, where.file_name(), static_cast<int>(where.line()));
}

[[noreturn]] void Panic_Cell_Not_Readable(const void *v, Oxl_Where where)
{
    const OXLNOD *n = static_cast<const OXLNOD *>(v);
    if (not (n->header.bits & NODE_FLAG_CELL))
        Panic_Cell_Access(v, "Non-cell passed to cell read/write routine", where);
    Panic_Cell_Access(v, "Non-node passed to cell read/write routine", where);
}

[[noreturn]] void Panic_Kind_Byte(const RELVAL *v, Oxl_Where where)
{
    uintptr_t bits = v->header.bits;
    if ((bits & (NODE_FLAG_NODE | NODE_FLAG_CELL | NODE_FLAG_FREE))
        == (NODE_FLAG_NODE | NODE_FLAG_CELL)
    ){
        printf("%s\n", "KIND_BYTE() called on unreadable BLANK!");
        printf("Made on tick: %" PRId64 "\n", static_cast<int64_t>(-v->extra.tick));
        Panic_Core(v, TG_Eval_Tick, where.file_name(), static_cast<int>(where.line()));
    }
    if (not (bits & NODE_FLAG_CELL))
        Panic_Cell_Access(v, "KIND_BYTE() called on non-cell", where);
    Panic_Cell_Access(v, "KIND_BYTE() called on invalid cell--marked FREE", where);
}

[[noreturn]] void Panic_Val_Type_End(const RELVAL *v, Oxl_Where where)
{
    Panic_Cell_Access(
        v, "VAL_TYPE() on END marker (use IS_END() or KIND_BYTE())", where);
}

[[noreturn]] void Panic_Val_Type_Pseudo(const RELVAL *v, Oxl_Where where)
{
    Panic_Cell_Access(
        v, "VAL_TYPE() on pseudotype/garbage (use KIND_BYTE())", where);
}

// The memory being prepared holds anything, so the panic reports the
// message rather than trying to describe that memory.
[[noreturn]] void Panic_Cell_Unaligned(const void *v, Oxl_Where where)
{
    char message[96];
    snprintf(message, sizeof message, "Cell address %p not aligned to %d bytes",
             v, static_cast<int>(alignof(RELVAL)));
    printf("%s\n", message);
    Panic_Core(message, TG_Eval_Tick, where.file_name(),
               static_cast<int>(where.line()));
}


//=//// BINDING STORE /////////////////////////////////////////////////////=//

void Set_Binding_May_Manage_Core(RELVAL *v, OXLNOD *binding)
{
    EXTRA(Binding, v).node = binding;

    if (KIND_BYTE_UNCHECKED(v) == OXL_QUOTED) {
        const RELVAL *inner = Quoted_Inner_Cell(v);
        if (not Is_Bindable(inner) or EXTRA(Binding, inner).node == binding)
            return;
        Rebind_Quoted_Pairing(v, binding);
    }

    // An unmanaged binding stored outside short-lived storage is a frame's
    // varlist still on the stack: from now on the collector owns it, so the
    // value keeps the frame's variables alive after the frame ends.  An
    // argument cell of that frame or of one above it goes first, and needs
    // no more (a QUOTED! shares its pairing, so it is always handed over).
    if (
        binding != nullptr
        and not (binding->header.bits & NODE_FLAG_MANAGED)
        and not (v->header.bits & NODE_FLAG_TRANSIENT)
    ){
        OXL_ASSERT(binding->header.bits & SERIES_FLAG_STACK_LIFETIME);
        if (
            KIND_BYTE_UNCHECKED(v) != OXL_QUOTED
            and Is_Arg_Cell_Of_Frame_Since(v, binding)
        ){
            return;
        }
        binding->header.bits |= NODE_FLAG_MANAGED;
    }
}

bool Is_Arg_Cell_Of_Frame_Since(const RELVAL *v, const OXLNOD *varlist)
{
    // Only the few innermost frames are looked at: past them the binding
    // is handed to the collector, which is always right.
    int budget = 8;
    for (OXLFRM *f = TG_Top_Frame; f != nullptr; f = f->prior) {
        if (IS_POINTER_TRASH_DEBUG(f) or budget-- == 0)
            return false;  // the bottom frame's prior, or too far
        if (not Is_Action_Frame(f))
            continue;
        OXLARR *frame_varlist = f->varlist;
        if (not Get_Series_Info(frame_varlist, SERIES_INFO_INACCESSIBLE)) {
            const RELVAL *head = f->rootvar;
            if (v > head and v < head + ARR_LEN(frame_varlist))
                return true;
        }
        if (NOD(frame_varlist) == varlist)
            return false;
    }
    return false;
}

void Manage_Stack_Bindings(const RELVAL *head, const RELVAL *tail)
{
    for (const RELVAL *v = head; v < tail; ++v) {
        uint8_t kind = MIRROR_BYTE(v);
        if (kind < OXL_OBJECT or kind >= OXL_MAX)
            continue;
        if (not (v->header.bits & NODE_FLAG_CELL))
            continue;
        OXLNOD *binding = EXTRA(Binding, v).node;
        if (
            binding != nullptr
            and not (binding->header.bits & NODE_FLAG_MANAGED)
            and (binding->header.bits & SERIES_FLAG_STACK_LIFETIME)
            and not (binding->header.bits & NODE_FLAG_CELL)
        ){
            binding->header.bits |= NODE_FLAG_MANAGED;
        }
    }
}


//=//// DEEP QUOTING //////////////////////////////////////////////////////=//

// Four levels of quoting and more live in a managed pairing: its first cell
// holds the value unquoted and protected (copies of the QUOTED! cell share
// the pairing, so it is never written again), its second cell is an
// unreadable BLANK!.

namespace {

// A managed pairing whose first cell takes `header_from`'s header with the
// kind byte `kind`, its payload, and `extra` (the binding of a bindable
// value).
OXLVAL *Make_Quoted_Pairing(
    const RELVAL *header_from, uint8_t kind, OxlExtra extra)
{
    OXLVAL *paired = Alloc_Pairing();
    Copy_Cell_Header(paired, header_from);  // drops PROTECTED, UNEVALUATED
    *mutable_KIND_BYTE(paired) = kind;
    paired->extra = extra;
    paired->payload = header_from->payload;
    Init_Unreadable_Cell_Debug(paired + 1);
    Manage_Pairing(paired);
    SET_CELL_FLAG(paired, PROTECTED);
    return paired;
}

}  // namespace

RELVAL *Add_Quote_Levels_Pairing(RELVAL *v, uintptr_t depth)
{
    OXL_ASSERT(depth > 3);
    uint8_t kind = KIND_BYTE(v) % OXL_64;
    OXLVAL *paired = Make_Quoted_Pairing(v, kind, v->extra);

    // The QUOTED! cell keeps only its persistent bits: the cell flags
    // (NEWLINE_BEFORE among them) now live on the inner cell.
    Reset_Cell_Header(v, OXL_QUOTED, CELL_FLAG_FIRST_IS_NODE);
    EXTRA(Binding, v).node = Is_Bindable(paired)
        ? EXTRA(Binding, paired).node
        : nullptr;
    PAYLOAD(Any, v).first.node = reinterpret_cast<OXLNOD *>(paired);
    PAYLOAD(Any, v).second.u = depth;
    return v;
}

void Rebind_Quoted_Pairing(RELVAL *v, OXLNOD *binding)
{
    const RELVAL *inner = Quoted_Inner_Cell(v);
    OXL_ASSERT(Is_Bindable(inner));

    OxlExtra extra;
    extra.Binding.node = binding;
    OXLVAL *paired = Make_Quoted_Pairing(inner, KIND_BYTE(inner), extra);
    PAYLOAD(Any, v).first.node = reinterpret_cast<OXLNOD *>(paired);
}


//=//// PROBES ////////////////////////////////////////////////////////////=//
//
// A probe prints what a pointer is, labelled with the expression that gave
// it, and returns.  It must not fail: the collector is off while it molds,
// and what cannot be described (freed memory, tables of wider units) ends
// in a panic after the probe's first line.

namespace {

void Probe_Print_Line(const void *p, const char *label, const char *expression,
                      const char *file, int line)
{
    printf("\n-- (%s)=0x%p : %s", expression, p, label);
    printf(" : tick %" PRIu64, TG_Eval_Tick);
    printf(" %s @%d\n", file, line);
    fflush(stdout);
    fflush(stderr);
}

// The mold of a context's archetype.  An ERROR! is shown by its form, the
// "** Error: ..." text, which reads only the error's own variables.
void Probe_Mold_Context(OXLMOLD *mo, const OXLCTX *c)
{
    const RELVAL *archetype = CTX_ARCHETYPE(c);
    if (KIND_BYTE_UNCHECKED(archetype) == OXL_ERROR)
        Form_Value(mo, archetype);
    else
        Mold_Value(mo, archetype);
}

void Probe_Series(OXLMOLD *mo, const void *p, const char *expression,
                  const char *file, int line)
{
    const OXLSER *s = static_cast<const OXLSER *>(p);
    Assert_Series_Core(s);

    if (IS_SER_ARRAY(s)) {
        const OXLARR *a = reinterpret_cast<const OXLARR *>(s);
        if (Get_Array_Flag(a, ARRAY_FLAG_IS_VARLIST)) {
            Probe_Print_Line(p, "Context Varlist", expression, file, line);
            DECLARE_MOLD (ctx_mo);
            Push_Mold(ctx_mo);
            Probe_Mold_Context(ctx_mo, reinterpret_cast<const OXLCTX *>(a));
            printf("%.*s\n", static_cast<int>(Mold_Size(ctx_mo)),
                   reinterpret_cast<const char *>(STR_HEAD(ctx_mo->series) + ctx_mo->offset));
            fflush(stdout);
            Drop_Mold(ctx_mo);
            return;
        }
        Probe_Print_Line(p, "Array", expression, file, line);
        Mold_Array_At(mo, a, 0, "[]");
        return;
    }

    if (SER_WIDE(s) != 1) {
        Probe_Print_Line(p, "", expression, file, line);
        if (s == PG_Canons_By_Hash)
            printf("can't probe PG_Canons_By_Hash (TBD: add probing)\n");
        else if (s == GC_Guarded)
            printf("can't probe GC_Guarded (TBD: add probing)\n");
        fflush(stdout);
        panic(s);
    }

    if (IS_SER_STRING(s)) {
        const OXLSTR *str = reinterpret_cast<const OXLSTR *>(s);
        if (Get_Series_Flag(s, SERIES_FLAG_STRING_NONSYMBOL)) {
            Probe_Print_Line(p, "STRING! series", expression, file, line);
            // A TEXT! over the string made by hand: the probe must not
            // hand a manual string to the collector.
            OXLVAL text_cell;
            RELVAL *text = Prepare_Stack_Cell(&text_cell);
            Reset_Cell_Header_Tracked(text, OXL_TEXT, CELL_FLAG_FIRST_IS_NODE);
            PAYLOAD(Any, text).first.node = const_cast<OXLNOD *>(
                reinterpret_cast<const OXLNOD *>(str));
            PAYLOAD(Any, text).second.u = 0;
            text->extra.Binding.node = nullptr;
            Mold_Value(mo, text);
        }
        else {
            Probe_Print_Line(p, "WORD! series", expression, file, line);
            Append_Spelling(mo->series, str);
        }
        return;
    }

    Probe_Print_Line(p, "Byte-Size Series", expression, file, line);
    Append_Ascii(mo->series, "#{");
    Form_Base16(mo, Series_Data_Raw(s), SER_USED(s), SER_USED(s) > 32);
    Append_Ascii(mo->series, "}");
}

}  // namespace

const void *Probe_Core_Debug(const void *p, const char *expression,
                             const char *file, int line)
{
    // Panics can come before the mold buffer exists (early in start-up, or
    // from code running without it); the probe must not crash the report.
    if (TG_Mold_Buf == nullptr) {
        Probe_Print_Line(p, "(no mold buffer to show it with)",
                         expression, file, line);
        return p;
    }

    DECLARE_MOLD (mo);
    Push_Mold(mo);

    // No collection while the probe holds unguarded pointers; the setting
    // comes back however the probe ends (a failing mold hook included; the
    // trap that catches it restores the mold buffer).
    struct Collector_Off {
        bool was_disabled = GC_Disabled;
        Collector_Off() { GC_Disabled = true; }
        ~Collector_Off() { GC_Disabled = was_disabled; }
    } collector_off;

    if (p == nullptr)
        Probe_Print_Line(p, "C nullptr", expression, file, line);
    else switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_UTF8:
        Probe_Print_Line(p, "C String", expression, file, line);
        printf("\"%s\"\n", static_cast<const char *>(p));
        break;

      case DETECTED_AS_SERIES:
        Probe_Series(mo, p, expression, file, line);
        break;

      case DETECTED_AS_FREED_SERIES:
        Probe_Print_Line(p, "Freed Series", expression, file, line);
        panic(p);

      case DETECTED_AS_CELL: {
        const RELVAL *v = static_cast<const RELVAL *>(p);
        if (IS_PARAM_KIND(KIND_BYTE_UNCHECKED(v))) {
            Probe_Print_Line(p, "Param Cell", expression, file, line);
            Append_Ascii(mo->series, "(");
            Append_Spelling(mo->series, VAL_PARAM_SPELLING(v));
            Append_Ascii(mo->series, ") ");
            Append_Ascii(mo->series, "...");
        }
        else {
            Probe_Print_Line(p, "Value", expression, file, line);
            if (KIND_BYTE_UNCHECKED(v) == OXL_ERROR)
                Form_Value(mo, v);  // as for an error's varlist above
            else
                Mold_Value(mo, v);
        }
        break; }

      case DETECTED_AS_FREED_CELL:
        Probe_Print_Line(p, "Freed Cell", expression, file, line);
        panic(p);

      case DETECTED_AS_END:
        Probe_Print_Line(p, "END", expression, file, line);
        break;
    }

    if (Mold_Size(mo) > 0)
        printf("%.*s\n", static_cast<int>(Mold_Size(mo)),
               reinterpret_cast<const char *>(STR_HEAD(mo->series) + mo->offset));
    fflush(stdout);

    Drop_Mold(mo);
    return p;
}
