// Cells: the global constant cells, the evaluator tick, the reports of the
// guarded accessors, the binding store used by copying, and the pairings
// that hold values quoted four levels deep or more.

#include <cinttypes>
#include <cstdio>

#include "sys-node.hpp"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-quoted.hpp"
#include "sys-value.hpp"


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

void Set_Binding_May_Manage(RELVAL *v, OXLNOD *binding)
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
    // value keeps the frame's variables alive after the frame ends.
    if (
        binding != nullptr
        and not (binding->header.bits & NODE_FLAG_MANAGED)
        and not (v->header.bits & NODE_FLAG_TRANSIENT)
    ){
        OXL_ASSERT(binding->header.bits & SERIES_FLAG_STACK_LIFETIME);
        binding->header.bits |= NODE_FLAG_MANAGED;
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
