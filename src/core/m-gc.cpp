// The garbage collector: ballast, guards, marking, sweeping.
//
// Marking never recurses on the shape of the data.  Mark_Node sets a node's
// mark and, when the node references anything, queues it on GC_Mark_Stack;
// Drain_Mark_Stack then marks what each queued node references: the nodes
// in LINK and MISC that its series flags name, the cells of an array, the
// two cells of a pairing.  A chain of keylists through their ancestors, a
// block nested a million deep or a long run of LINK-chained requests all
// take one queue entry at a time.
//
// Cells are marked from their header alone: the binding of a bindable kind,
// then the payload words that CELL_FLAG_FIRST_IS_NODE and
// CELL_FLAG_SECOND_IS_NODE name.  No per-kind code is involved; a table by
// kind only says which kinds hold no nodes and which are bindable.
//
// In a series node NODE_FLAG_MARKED is the collector's mark.  In a managed
// pairing the mark sits on its first cell; pairings' cells are never used
// for the scratch marks that other cells carry in the same bit, so only
// the collector ever sets it there.

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oxl-device.hpp"
#include "sys-gc.hpp"
#include "sys-throw.hpp"
#include "datatypes/sys-frame.hpp"
#include "sys-bind.hpp"
#include "sys-eval.hpp"
#include "sys-feed.hpp"
#include "sys-ext.hpp"
#include "sys-node.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "sys-boot.hpp"
#include "sys-native.hpp"


int64_t GC_Ballast = GC_DEFAULT_BALLAST;
int64_t TG_Ballast = GC_DEFAULT_BALLAST;
int64_t TG_Max_Ballast = GC_DEFAULT_BALLAST;

bool GC_Disabled = false;
bool GC_Recycling = false;

OXLSER *GC_Guarded = nullptr;
OXLSER *GC_Mark_Stack = nullptr;

OXLARR *TG_Reuse = nullptr;


namespace {

// Collector lists hold pointers.
inline OXLNOD **List_Head(OXLSER *list) {
    return reinterpret_cast<OXLNOD **>(Series_Data_Raw(list));
}

// Makes room for one more entry in a collector list: 8 more entries once
// used + 1 reaches the capacity (through the ordinary expansion, so a list
// grown again and again doubles).  Inside a collection a failure here must
// not escape as an error: running out of memory there is a panic.
void Ensure_List_Room(OXLSER *list, bool collecting)
{
    if (SER_USED(list) + 1 < SER_REST(list))
        return;
    if (not collecting) {
        Extend_Series(list, 8);
        return;
    }
    try {
        Extend_Series(list, 8);
    }
    catch (...) {
        panic("The collector could not grow its list of nodes to mark");
    }
}

inline void Append_To_List(OXLSER *list, const void *p, bool collecting)
{
    Ensure_List_Room(list, collecting);
    uint32_t used = SER_USED(list);
    List_Head(list)[used] = static_cast<OXLNOD *>(const_cast<void *>(p));
    Set_Series_Used(list, used + 1);
    Zero_Series_Tail(list);
}

// The cell of an inaccessible series' node: what was its first cell.
inline RELVAL *Stub_Cell(OXLSER *s) {
    return reinterpret_cast<RELVAL *>(s->content.fixed);
}


//=//// MARKING ///////////////////////////////////////////////////////////=//

void Mark_Cell(const RELVAL *v);

// Queues a node on the mark stack, in place while its capacity has room
// (keeping the zero entry past the top that every list has).
[[gnu::always_inline]] inline void Queue_Node(OXLNOD *n) {
    OXLSER *list = GC_Mark_Stack;  // always dynamic (Startup_GC)
    uint32_t used = list->content.dynamic.used;
    if (used + 2 < list->content.dynamic.rest) {
        OXLNOD **slots = reinterpret_cast<OXLNOD **>(list->content.dynamic.data);
        slots[used] = n;
        slots[used + 1] = nullptr;
        list->content.dynamic.used = used + 1;
        return;
    }
    Append_To_List(list, n, true);
}

// Whether a series has references for the drain to mark: an array's cells,
// or a LINK or MISC that its flags name as a node.
[[gnu::always_inline]] inline bool References_Nodes(const OXLSER *s) {
    return IS_SER_ARRAY(s)
        or (Get_Series_Flag(s, SERIES_FLAG_LINK_NODE_NEEDS_MARK) and s->link.node)
        or (Get_Series_Flag(s, SERIES_FLAG_MISC_NODE_NEEDS_MARK) and s->misc.node);
}

// Marks a series node or a pairing not marked yet, and queues it when it
// references anything.
// A managed, accessible series reached unmarked: marked, counted, and
// queued when its content names nodes.
[[gnu::always_inline]] inline void Mark_Accessible_Series(OXLSER *s) {
    s->header.bits |= NODE_FLAG_MARKED;
    ++PG_Oxl_Stats->mark_count;
    if (References_Nodes(s))
        Queue_Node(reinterpret_cast<OXLNOD *>(s));
}

void Mark_Unmarked_Node(OXLNOD *n)
{
    uintptr_t bits = n->header.bits;

    if (bits & NODE_FLAG_CELL) {
        if (not (bits & NODE_FLAG_NODE))
            Panic_Series_Message(n, "Non-node passed to cell read/write routine");

        // An unmanaged pairing belongs to its creator (the pool roots mark
        // its cells), and a frame record, which begins with a cell, reads
        // the same way as a varlist's keysource: neither is followed.
        if (not (bits & NODE_FLAG_MANAGED))
            return;

        n->header.bits |= NODE_FLAG_MARKED;
        ++PG_Oxl_Stats->mark_count;
        Queue_Node(n);
        return;
    }

    OXLSER *s = reinterpret_cast<OXLSER *>(n);
    if (bits & NODE_FLAG_FREE)
        Panic_Series_Message(s, "Freed series reached by GC");

    // Freed data: the node lives on while referenced, so values can report
    // it, but what LINK and MISC named may go.
    if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE)) {
        s->header.bits |= NODE_FLAG_MARKED;
        Clear_Series_Flag(
            s, SERIES_FLAG_LINK_NODE_NEEDS_MARK | SERIES_FLAG_MISC_NODE_NEEDS_MARK);
      #if OXL_CHECKED
        s->link.any = POINTER_TRASH_DEBUG;
        s->misc.any = POINTER_TRASH_DEBUG;
      #endif
        ++PG_Oxl_Stats->mark_count;
        return;
    }

    if (not (bits & NODE_FLAG_MANAGED))
        Panic_Series_Message(s, "Link to non-MANAGED item reached by GC");

    Mark_Accessible_Series(s);
}

// A node met again (most are: every word of the library names a few
// spellings and contexts) costs one test.
inline void Mark_Node(const OXLNOD *node)
{
    if (not (node->header.bits & NODE_FLAG_MARKED))
        Mark_Unmarked_Node(const_cast<OXLNOD *>(node));
}

// What the collector follows in a cell, by its unquoted kind (the mirror
// byte): nothing for END up to TUPLE!, which hold no nodes; the payload
// words the header's flags name for the other kinds; and for the bindable
// kinds (OBJECT! up to the last real kind) the binding first.
enum : uint8_t {
    MARK_NOTHING = 0,
    MARK_PAYLOAD = 1,
    MARK_BINDING_AND_PAYLOAD = 2
};

constexpr uint8_t Mark_Class_Of_Kind(unsigned k) {
    if (k <= OXL_TUPLE)
        return MARK_NOTHING;
    if (k >= OXL_OBJECT and k < OXL_MAX)
        return MARK_BINDING_AND_PAYLOAD;
    return MARK_PAYLOAD;
}

// The nodes a readable cell names, as bits: its binding, its first payload
// word, its second.  They are read from one table by bits 21 to 31 of the
// header's low word, which hold the mirror byte and the two payload flags
// (bit 23 is not looked at), so that one
// load replaces the comparisons of the kind with the bounds above and the
// tests of the flags.
enum : uint8_t {
    MARK_BINDING = 0x1,
    MARK_FIRST = 0x2,
    MARK_SECOND = 0x4
};

constexpr unsigned MARK_INDEX_SHIFT = 21;
static_assert(CELL_FLAG_SECOND_IS_NODE == uintptr_t{1} << MARK_INDEX_SHIFT);
static_assert(CELL_FLAG_FIRST_IS_NODE == uintptr_t{1} << (MARK_INDEX_SHIFT + 1));

constexpr std::array<uint8_t, 2048> Make_Mark_Whats() {
    std::array<uint8_t, 2048> whats{};
    for (unsigned i = 0; i < 2048; ++i) {
        uint8_t mark_class = Mark_Class_Of_Kind(i >> 3);  // the mirror byte
        if (mark_class == MARK_NOTHING)
            continue;
        uint8_t what = 0;
        if (mark_class == MARK_BINDING_AND_PAYLOAD)
            what |= MARK_BINDING;
        if (i & 0x2)
            what |= MARK_FIRST;
        if (i & 0x1)
            what |= MARK_SECOND;
        whats[i] = what;
    }
    return whats;
}

constexpr std::array<uint8_t, 2048> Mark_Whats = Make_Mark_Whats();

// The mirror byte is the top byte of the header's low 32 bits, so that
// shifting those alone leaves the index with nothing to mask off.
inline uint8_t Mark_What_Of(uintptr_t bits) {
    return Mark_Whats[static_cast<uint32_t>(bits) >> MARK_INDEX_SHIFT];
}

// Whether the cell's kind holds no nodes, whatever its flags say.
inline bool Marks_Nothing(uintptr_t bits) {
    return Mark_Class_Of_Kind(static_cast<uint32_t>(bits) >> 24) == MARK_NOTHING;
}

// The commonest node reached through a cell, a managed series (not freed,
// not a pairing) whose data is accessible, is marked in line here; any other
// goes through Mark_Unmarked_Node, which gives the same result for this one.
[[gnu::always_inline]] inline void Mark_Reached_Node(OXLNOD *n)
{
    uintptr_t bits = n->header.bits;
    constexpr uintptr_t mask = NODE_FLAG_CELL | NODE_FLAG_FREE | NODE_FLAG_MANAGED;
    OXLSER *s = reinterpret_cast<OXLSER *>(n);
    if (
        (bits & mask) != NODE_FLAG_MANAGED
        or Get_Series_Info(s, SERIES_INFO_INACCESSIBLE)
    ){
        Mark_Unmarked_Node(n);
        return;
    }
    Mark_Accessible_Series(s);
}

// The binding of a bindable cell, if managed (an unmanaged binding is the
// varlist of a frame still on the stack, which the frame marks for as long
// as it runs).  Tested for its mark first: most bindings are contexts met
// before.
[[gnu::always_inline]] inline void Mark_Binding_Of(const RELVAL *v)
{
    OXLNOD *binding = EXTRA(Binding, v).node;
    if (
        binding and not (binding->header.bits & NODE_FLAG_MARKED)
        and (binding->header.bits & NODE_FLAG_MANAGED)
    ){
        Mark_Reached_Node(binding);
    }
}

// A payload word the header names as a node.  A node already marked (most
// are: every word of the library names a few spellings and contexts) costs
// one test.
[[gnu::always_inline]] inline void Mark_Payload_Node(OXLNOD *node)
{
    if (node and not (node->header.bits & NODE_FLAG_MARKED))
        Mark_Reached_Node(node);
}

// The nodes of a readable cell that Mark_What_Of says it names: the binding
// first, then the payload words.
[[gnu::always_inline]] inline void Mark_Cell_Nodes(const RELVAL *v, uint8_t what)
{
    if (what & MARK_BINDING)
        Mark_Binding_Of(v);
    if (what & MARK_FIRST)
        Mark_Payload_Node(PAYLOAD(Any, v).first.node);
    if (what & MARK_SECOND)
        Mark_Payload_Node(PAYLOAD(Any, v).second.node);
}

void Mark_Cell(const RELVAL *v)
{
    uintptr_t bits = v->header.bits;
    if (
        (bits & (NODE_FLAG_NODE | NODE_FLAG_CELL))
        != (NODE_FLAG_NODE | NODE_FLAG_CELL)
    ){
        Panic_Cell_Not_Readable(v, Oxl_Where::current());
    }

    uint8_t what = Mark_What_Of(bits);
    if (what != 0)
        Mark_Cell_Nodes(v, what);
}

// A cell met walking an array up to its END: garbage stops the program.
inline void Check_Array_Cell(const RELVAL *v)
{
    if (v->header.bits & NODE_FLAG_FREE)
        Panic_Series_Message(v, "NOT_END() called on garbage");
    if (not (v->header.bits & NODE_FLAG_CELL))
        Panic_Series_Message(v, "IS_END() found non-END pointer that's not a cell");
}

inline bool Nulleds_Legal_In(const OXLARR *a) {
    return Get_Array_Flag(a, ARRAY_FLAG_IS_VARLIST | ARRAY_FLAG_NULLEDS_LEGAL);
}

// An array's cell that is not a readable cell of some kind: its END (true),
// or garbage, which stops the program with what is wrong with it.
bool Is_Array_End_Else_Panic(const OXLARR *a, const RELVAL *v, bool nulleds_legal)
{
    if (v->header.bits & NODE_FLAG_FREE)
        Panic_Series_Message(v, "NOT_END() called on garbage");
    if (SECOND_BYTE(v->header) == 0)
        return true;
    Check_Array_Cell(v);
    if (KIND_BYTE_UNCHECKED(v) == OXL_NULLED and not nulleds_legal)
        Panic_Series_Message(a, "NULLED cell found in array that does not allow them");

    // A cell that is not readable panics there; a readable one here is a
    // NULLED cell, whose kind holds no nodes.
    uintptr_t bits = v->header.bits;
    if (not (bits & NODE_FLAG_NODE) or not Marks_Nothing(bits))
        Mark_Cell(v);
    return false;
}

// Marks the cells of an array up to its END.  One test of a cell's header
// passes every readable cell whose kind byte is past NULLED (the END, a
// NULLED cell and garbage take the slow path); Mark_What_Of then says which
// nodes it names, if any.  In line in the drain, which meets most
// arrays; the roots call it through Mark_Array_Cells.
[[gnu::always_inline]] inline void Mark_Array_Cells_Inline(OXLARR *a)
{
    bool nulleds_legal = Nulleds_Legal_In(a);
    constexpr uintptr_t mask = NODE_FLAG_FREE | NODE_FLAG_NODE | NODE_FLAG_CELL;
    constexpr uintptr_t readable = NODE_FLAG_NODE | NODE_FLAG_CELL;
    constexpr uintptr_t kind_above_nulled = 0xFE00;  // kind byte 2 or more
    static_assert(OXL_0_END == 0 and OXL_NULLED == 1);
    for (const RELVAL *v = ARR_HEAD(a); ; ++v) {
        uintptr_t bits = v->header.bits;
        if ((bits & mask) != readable or (bits & kind_above_nulled) == 0) [[unlikely]] {
            if ((bits & (NODE_FLAG_FREE | 0xFF00)) == 0)
                break;  // the END, tested in line: every array has one
            if (
                nulleds_legal and (bits & (mask | 0xFF00)) == (readable | 0x0100)
                and Marks_Nothing(bits)
            ){
                continue;  // a NULLED cell of a varlist, also in line
            }
            if (Is_Array_End_Else_Panic(a, v, nulleds_legal))
                break;
            continue;
        }
        uint8_t what = Mark_What_Of(bits);
        if (what == (MARK_BINDING | MARK_FIRST)) {  // a bound word, the commonest
            Mark_Binding_Of(v);
            Mark_Payload_Node(PAYLOAD(Any, v).first.node);
            continue;
        }
        if (what != 0)
            Mark_Cell_Nodes(v, what);
    }
}

void Mark_Array_Cells(OXLARR *a)
{
    Mark_Array_Cells_Inline(a);
}

void Drain_Mark_Stack(void)
{
    // The mark stack's data is always a dynamic block (Startup_GC makes it
    // so), read here directly: Queue_Node may move it, so it is read again
    // for each entry.
    OxlSeriesDynamic *stack = &GC_Mark_Stack->content.dynamic;
    while (stack->used != 0) {
        uint32_t top = stack->used - 1;
        OXLNOD **slot = reinterpret_cast<OXLNOD **>(stack->data) + top;
        OXLNOD *n = *slot;
        stack->used = top;
        // Only a fault of the collector itself could queue a node without
        // marking it: the checked build looks for one, release does not pay.
      #if OXL_CHECKED
        *slot = static_cast<OXLNOD *>(POINTER_TRASH_DEBUG);
        if (not (n->header.bits & NODE_FLAG_MARKED))
            Panic_Series_Message(n, "Unmarked node found on the collector's mark stack");
      #endif

        if (n->header.bits & NODE_FLAG_CELL) {  // a managed pairing
            RELVAL *paired = reinterpret_cast<RELVAL *>(n);
            for (int i = 0; i < 2; ++i) {
                if (SECOND_BYTE(paired[i].header) == 0)
                    Panic_Series_Message(paired + i, "END found in a pairing reached by GC");
                Mark_Cell(paired + i);
            }
            continue;
        }

        OXLSER *s = reinterpret_cast<OXLSER *>(n);
        if (Get_Series_Flag(s, SERIES_FLAG_LINK_NODE_NEEDS_MARK) and s->link.node)
            Mark_Node(NOD(s->link.node));
        if (Get_Series_Flag(s, SERIES_FLAG_MISC_NODE_NEEDS_MARK) and s->misc.node)
            Mark_Node(NOD(s->misc.node));
        if (IS_SER_ARRAY(s))
            Mark_Array_Cells_Inline(static_cast<OXLARR *>(s));
    }
}


//=//// ROOTS /////////////////////////////////////////////////////////////=//

// An API handle: a singular array of one cell, owned by the varlist of the
// frame that made it (LINK) unless it was unmanaged.
void Mark_Api_Handle(OXLARR *handle)
{
    if (handle->header.bits & NODE_FLAG_MARKED)
        Panic_Series_Message(handle, "API handle already marked before its root was scanned");
    if (IS_SER_DYNAMIC(handle))
        Panic_Series_Message(handle, "API handle whose array is not singular");

    OXLSER *owner = handle->link.node;
    if (IS_SER_MANAGED(handle)) {
        if (owner == nullptr or not IS_SER_MANAGED(owner))
            Panic_Series_Message(handle, "Managed API handle without a managed owner frame");

        if (Get_Series_Flag(owner, SERIES_FLAG_VARLIST_FRAME_FAILED)) {
            GC_Kill_Series(handle);  // its frame failed: nobody can release it
            return;
        }

        const RELVAL *archetype = Get_Series_Info(owner, SERIES_INFO_INACCESSIBLE)
            ? Stub_Cell(owner)
            : ARR_HEAD(static_cast<OXLARR *>(owner));
        if (CELL_KIND(archetype) != OXL_FRAME)
            Panic_Series_Message(handle, "API handle owner is not a FRAME!");

        // While its frame runs, a varlist's keysource is the frame record,
        // which begins with a cell.
        const OXLNOD *keysource = NOD(owner->link.node);
        if (
            Get_Series_Info(owner, SERIES_INFO_INACCESSIBLE)
            or keysource == nullptr
            or not (keysource->header.bits & NODE_FLAG_CELL)
        ){
            Panic_Series_Message(handle, "handle not oxlReleased(), not legal ATM");
        }
        handle->header.bits |= NODE_FLAG_MARKED;
        ++PG_Oxl_Stats->mark_count;
    }
    else if (owner != nullptr)
        Panic_Series_Message(handle, "Unmanaged API handle with an owner frame");

    Mark_Cell(ARR_SINGLE(handle));
}

// A manual array is a root: its cells (and LINK and MISC as its flags say)
// are marked, the array itself is neither marked nor swept.
void Mark_Manual_Array_Root(OXLARR *a)
{
    if (Get_Array_Flag(a, ARRAY_FLAG_IS_VARLIST | ARRAY_FLAG_IS_PARAMLIST | ARRAY_FLAG_IS_PAIRLIST))
        Panic_Series_Message(
            a, "Manual context, action or map alive across a collection");

    if (Get_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK) and a->link.node)
        Mark_Node(NOD(a->link.node));
    if (Get_Series_Flag(a, SERIES_FLAG_MISC_NODE_NEEDS_MARK) and a->misc.node)
        Mark_Node(NOD(a->misc.node));
    Mark_Array_Cells(a);
}

// Which first bytes of a node-pool unit may make it a root: not free, and
// not a managed series that is no API handle.
constexpr std::array<bool, 256> Make_Pool_Root_Candidates() {
    std::array<bool, 256> candidates{};
    constexpr unsigned kind_bits = NODE_FLAG_MANAGED | NODE_FLAG_ROOT | NODE_FLAG_CELL;
    for (unsigned b = 0; b < 256; ++b)
        candidates[b] = not (b & NODE_FLAG_FREE) and (b & kind_bits) != NODE_FLAG_MANAGED;
    return candidates;
}

constexpr std::array<bool, 256> Pool_Root_Candidates = Make_Pool_Root_Candidates();

// API handles, unmanaged pairings and manual arrays (the data stack, the
// word collector's buffer, every array a native made and did not yet hand
// to the collector), in one walk over the node pool; what a manual array
// reaches is marked before the walk goes on, so the mark stack stays short.
void Mark_Pool_Roots(void)
{
    OXL_ASSERT(Mem_Pools[SER_POOL].wide == sizeof(OXLSER));
    For_Each_Node_Unit([](OXLNOD *node) {
        // The commonest units, free ones and managed series that are no API
        // handles (which live if reachable), are passed by one load of a
        // table by their first byte.
        if (not Pool_Root_Candidates[FIRST_BYTE(node)])
            return;
        uintptr_t bits = node->header.bits;

        if (bits & NODE_FLAG_CELL) {  // a pairing
            if (bits & NODE_FLAG_MANAGED)
                return;  // lives if reachable
            RELVAL *paired = reinterpret_cast<RELVAL *>(node);
            Mark_Cell(paired);
            Mark_Cell(paired + 1);
            return;
        }

        OXLSER *s = reinterpret_cast<OXLSER *>(node);
        if (bits & NODE_FLAG_ROOT) {
            Mark_Api_Handle(static_cast<OXLARR *>(s));
            return;
        }

        if (not IS_SER_ARRAY(s))
            return;
        if (bits & (NODE_FLAG_MANAGED | SERIES_FLAG_STACK_LIFETIME))
            return;  // reachable from values, or marked by its frame
        if (Get_Series_Info(s, SERIES_INFO_INACCESSIBLE))
            return;
        Mark_Manual_Array_Root(static_cast<OXLARR *>(s));
        Drain_Mark_Stack();
    });
    Drain_Mark_Stack();  // what the handles and pairings queued
}

// The ACTION! cells of the core natives (PG_Native_Actions, one per native
// of the boot block), once start-up has made them, and the library actions
// the evaluator's fast paths know by address.  A cell still END is a
// native not made yet: Make_Boot_Natives fills them in table order.
void Mark_Natives(void)
{
    if (PG_Native_Actions == nullptr)
        return;
    for (uint32_t n = 0; n < PG_Native_Count; ++n) {
        const RELVAL *v = &PG_Native_Actions[n];
        if (IS_END(v))
            break;
        Mark_Cell(v);
    }
    uint32_t count;
    const RELVAL *cells = Fast_Path_Action_Cells(&count);
    for (uint32_t n = 0; n < count; ++n)
        Mark_Cell(&cells[n]);
}

// Every canon named by a symbol number stays; nothing is marked through
// them.  Slot 0 holds the trash pointer; the canons follow up to a null.
void Mark_Symbol_Canons(void)
{
    if (PG_Symbol_Canons == nullptr)
        return;  // the boot word list has not numbered the symbols yet
    OXLSTR **canons = reinterpret_cast<OXLSTR **>(Series_Data_Raw(PG_Symbol_Canons));
    for (OXLSTR **c = canons + 1; *c; ++c)
        (*c)->header.bits |= NODE_FLAG_MARKED;
}

// The data stack's cells from the top down to cell 1 (cell 0 is the
// reserved unreadable cell).  NULLED cells are legal there.
void Mark_Data_Stack(void)
{
    if (DS_Array == nullptr)
        return;
    for (uint32_t i = DS_Index; i >= 1; --i) {
        const RELVAL *v = DS_AT(i);
        Check_Array_Cell(v);
        if (SECOND_BYTE(v->header) == 0)
            Panic_Series_Message(v, "END found on the data stack below its top");
        Mark_Cell(v);
    }
    Drain_Mark_Stack();
}

// Guards, first entry first.  A cell that is the first cell of a managed
// pairing stands for the pairing, which is kept whole.
void Mark_Guarded(void)
{
    uint32_t used = SER_USED(GC_Guarded);
    for (uint32_t i = 0; i < used; ++i) {
        OXLNOD *p = List_Head(GC_Guarded)[i];
        uintptr_t bits = p->header.bits;
        if ((bits & NODE_FLAG_CELL) and not (bits & NODE_FLAG_MANAGED))
            Mark_Cell(reinterpret_cast<RELVAL *>(p));
        else
            Mark_Node(p);
        Drain_Mark_Stack();
    }
}

// The frames from the innermost to the bottom frame: each frame's feed
// (array, current value, specifier, cached look-up), output, fetched,
// lookback and spare cells, its action, label and specialty, and its
// varlist or, while its arguments are gathered, the arguments gathered so
// far.  Cells that hold no value yet (END, trash, unreadable) are skipped
// by Mark_Cell itself, since they carry no node bits.  The throw state is
// the evaluator's too, and marked here.
void Mark_All_Frames(void)
{
    Mark_Cell(&TG_Thrown_Arg);
    Mark_Cell(&TG_Thrown_Label_Debug);
    Drain_Mark_Stack();

    for (OXLFRM *f = TG_Top_Frame; f != nullptr; f = f->prior) {
        if (IS_POINTER_TRASH_DEBUG(f))
            break;  // the bottom frame's prior
        OXLFEED *feed = f->feed;
        if (feed->array and IS_SER_MANAGED(feed->array))
            Mark_Node(NOD(feed->array));
        if (feed->value and SECOND_BYTE(feed->value->header) != 0)
            Mark_Cell(feed->value);
        if (feed->specifier and IS_SER_MANAGED(feed->specifier))
            Mark_Node(NOD(feed->specifier));
        if (feed->gotten)
            Mark_Cell(feed->gotten);
        Mark_Cell(&feed->lookback);
        Mark_Cell(&feed->fetched);

        Mark_Cell(&f->spare);
        if (f->out and not IS_POINTER_TRASH_DEBUG(f->out))
            Mark_Cell(f->out);

        if (Is_Action_Frame(f)) {
            Mark_Node(NOD(ACT_PARAMLIST(f->original)));
            if (f->opt_label)
                Mark_Node(NOD(f->opt_label));
        }

        OXLARR *varlist = f->varlist;
        if (
            varlist != nullptr and not IS_POINTER_TRASH_DEBUG(varlist)
            and not Get_Series_Info(varlist, SERIES_INFO_INACCESSIBLE)
            and Is_Action_Frame(f)
        ){
            if (IS_SER_MANAGED(varlist))
                Mark_Node(NOD(varlist));
            else {
                // The phase and binding in the rootvar, then the arguments
                // filled so far: all of them once fulfilment is over, and
                // while refinements are picked up (the first pass filled the
                // slots past the one being picked up).
                Mark_Node(PAYLOAD(Any, f->rootvar).second.node);
                OXLNOD *binding = EXTRA(Binding, f->rootvar).node;
                if (binding and (binding->header.bits & NODE_FLAG_MANAGED))
                    Mark_Node(binding);
                const RELVAL *stop = (
                    Is_Action_Frame_Fulfilling(f)
                    and not Get_Eval_Flag(f, EVAL_FLAG_DOING_PICKUPS)
                ) ? f->arg : f->rootvar + ARR_LEN(varlist);
                for (const RELVAL *arg = f->rootvar + 1; arg < stop; ++arg)
                    Mark_Cell(arg);
            }
        }
        Drain_Mark_Stack();
    }
}

// Before marking, each frame whose feed still has a variadic list gets the
// rest of it as an array (Reify_Va_To_Array_In_Frame, truncated), so the
// frame marking sees only arrays.
void Reify_Variadic_Feeds(void)
{
    for (OXLFRM *f = TG_Top_Frame; f != nullptr; f = f->prior) {
        if (IS_POINTER_TRASH_DEBUG(f))
            break;
        if (FRM_IS_VALIST(f))
            Reify_Va_To_Array_In_Frame(f, true);
    }
}

// The requests on each registered device's pending chain (linked through
// their LINK, which marking follows too).
void Mark_Devices(void)
{
    for (OXLDEV *dev = PG_Device_List; dev != nullptr; dev = dev->next) {
        for (OXLSER *req = dev->pending; req != nullptr;
             req = static_cast<OXLSER *>(LINK(req).node)) {
            Mark_Node(NOD(req));
        }
    }
}

// The word collector's buffer is a manual array marked by the pool roots:
// it is terminated at its length first, so that no stale cell beyond it is
// marked.
void Terminate_Collect_Buffer(void)
{
    if (TG_Buf_Collect)
        Set_Array_Len_And_Terminate(TG_Buf_Collect, ARR_LEN(TG_Buf_Collect));
}

// Varlists kept for reuse by new frames are freed by every collection.
void Free_Reuse_Chain(void)
{
    while (TG_Reuse) {
        OXLARR *varlist = TG_Reuse;
        TG_Reuse = static_cast<OXLARR *>(varlist->link.node);
        GC_Kill_Series(varlist);
    }
}


//=//// SWEEPING //////////////////////////////////////////////////////////=//

// Empties the slots of the list of recent expansions that name series the
// sweep will free (managed and unmarked), so that freeing them need not
// search the list one series at a time.
void Forget_Expansions_Of_Garbage(void)
{
    for (int n = 1; n < MAX_EXPAND_LIST; ++n) {
        OXLSER *s = Prior_Expand[n];
        if (s and (FIRST_BYTE(s) >> 4) == 0xA)
            Prior_Expand[n] = nullptr;
    }
}

uint32_t Sweep_Node_Pool(void)
{
    Forget_Expansions_Of_Garbage();

    bool swept_series = false;
    uint32_t count = Sweep_Node_Units(&swept_series);

    // What freeing each series would have done at the last of them: the
    // ballast only grows while the sweep frees, so the test at the last one
    // is the one that counts.
    if (
        swept_series and GC_Ballast > 0
        and (Eval_Signals.load(std::memory_order_relaxed) & SIG_RECYCLE)
    ){
        Eval_Signals.fetch_and(~SIG_RECYCLE);
    }
    return count;
}

// After an interrupted collection no node may keep a mark.
void Reset_Marks(void)
{
    For_Each_Node_Unit([](OXLNOD *node) {
        if (not (node->header.bits & NODE_FLAG_FREE))
            node->header.bits &= ~NODE_FLAG_MARKED;
    });
    Set_Series_Used(GC_Mark_Stack, 0);
    Zero_Series_Tail(GC_Mark_Stack);
}

// Resets the collector's state if a collection is left by an exception.
struct Interrupted_Recycle_Reset {
    bool finished = false;
    ~Interrupted_Recycle_Reset() {
        if (finished)
            return;
        Reset_Marks();
        GC_Recycling = false;
    }
};

}  // namespace


//=//// THE COLLECTION ////////////////////////////////////////////////////=//

uint32_t Fill_Sweeplist(OXLSER *sweeplist)
{
    if (SER_WIDE(sweeplist) != sizeof(OXLNOD *) or SER_USED(sweeplist) != 0)
        Panic_Series_Message(sweeplist, "Sweep list must be an empty series of pointers");

    uint32_t count = 0;
    For_Each_Node_Unit([&count, sweeplist](OXLNOD *node) {
        uint8_t byte = FIRST_BYTE(node);
        switch (byte >> 4) {
          case 0xA:
            Append_To_List(sweeplist, node, true);
            ++count;
            break;

          case 0xB:
            node->header.bits &= ~NODE_FLAG_MARKED;
            break;

          case 0x9:
            Panic_Series_Message(node, "Marked node that is not managed found by the sweep");

          default:
            break;
        }
    });
    return count;
}


uint32_t Recycle_Core(bool shutdown, OXLSER *sweeplist)
{
    if (GC_Recycling) {
        printf("Recycle re-entry; should only happen in debug scenarios.\n");
        fflush(stdout);
        Eval_Signals.fetch_or(SIG_RECYCLE);
        Eval_Count.store(1);
        return 0;
    }

    // The evaluator checks here that no throw is in flight (its thrown
    // argument and label are END) once throws exist.

    // A disabled collector postpones nothing and asks for nothing: the
    // collection that was due happens at the first request after it is
    // enabled again.
    if (GC_Disabled and not shutdown)
        return 0;

    GC_Recycling = true;
    Interrupted_Recycle_Reset reset;

    if (SER_USED(GC_Mark_Stack) != 0)
        Panic_Series_Message(GC_Mark_Stack, "Mark stack not empty at the start of a collection");

    Reify_Variadic_Feeds();

    ++PG_Oxl_Stats->recycles;
    uint32_t free_before = Mem_Pools[SER_POOL].free;
    PG_Oxl_Stats->mark_count = 0;

    Terminate_Collect_Buffer();
    Free_Reuse_Chain();

    Mark_Pool_Roots();

    if (not shutdown) {
        Mark_Natives();
        Drain_Mark_Stack();

        Mark_Symbol_Canons();

        Mark_Data_Stack();

        Mark_Guarded();

        Mark_All_Frames();
        Drain_Mark_Stack();

        Mark_Devices();
        Drain_Mark_Stack();
    }

    if (SER_USED(GC_Mark_Stack) != 0)
        Panic_Series_Message(GC_Mark_Stack, "Mark stack not empty after marking");

    uint32_t count = sweeplist ? Fill_Sweeplist(sweeplist) : Sweep_Node_Pool();

    uint32_t freed = Mem_Pools[SER_POOL].free - free_before;
    PG_Oxl_Stats->last_recycled = freed;
    PG_Oxl_Stats->series_recycled += freed;
    PG_Oxl_Stats->prior_eval_cycles = Eval_Cycles;

    if (not shutdown) {
        GC_Ballast = TG_Ballast;
        // Growing the mark stack may have debited a spent ballast; the
        // collection just made is what that request asked for.
        if (GC_Ballast > 0)
            Eval_Signals.fetch_and(~SIG_RECYCLE);
    }

    GC_Recycling = false;
    reset.finished = true;

    if (Oxl_Opts and Oxl_Opts->watch_recycle) {
        printf("RECYCLE: %u nodes\n", count);
        fflush(stdout);
    }
    return count;
}


uint32_t Recycle(void)
{
    return Recycle_Core(false, nullptr);
}


//=//// GUARDS ////////////////////////////////////////////////////////////=//

void Push_Guard_Node(const void *p)
{
    const OXLNOD *n = static_cast<const OXLNOD *>(p);
    if (
        (n->header.bits & NODE_FLAG_CELL)
        and MIRROR_BYTE(reinterpret_cast<const RELVAL *>(p)) >= OXL_MAX
    ){
        Panic_Series_Message(p, "Guarded cell must hold a value of a real kind");
    }
    Append_To_List(GC_Guarded, p, false);
}

void Drop_Guard_Node(const void *p)
{
    uint32_t used = SER_USED(GC_Guarded);
    if (used == 0)
        Panic_Series_Message(p, "DROP_GC_GUARD() with no guard pushed");
    if (List_Head(GC_Guarded)[used - 1] != p)
        Panic_Series_Message(p, "DROP_GC_GUARD() pointer that wasn't last PUSH_GC_GUARD()");
    Set_Series_Used(GC_Guarded, used - 1);
    Zero_Series_Tail(GC_Guarded);
}


//=//// VARIADIC FEEDS ////////////////////////////////////////////////////=//

void Reify_Va_To_Array_In_Frame(OXLFRM *f, bool truncated)
{
    OXLFEED *feed = f->feed;
    OXL_ASSERT(FEED_IS_VARIADIC(feed));
    uint32_t dsp = DSP;

    // The items already taken cannot be had again: one word stands for them.
    if (truncated) {
        static const char optimized_out[] = "--optimized-out--";
        Init_Any_Word_Cell(DS_PUSH(), OXL_WORD, Intern_UTF8_Managed(
            reinterpret_cast<const uint8_t *>(optimized_out), sizeof optimized_out - 1));
    }

    if (IS_END(feed->value))
        feed->index = 0;
    else {
        OXL_ASSERT(feed->pending == END_NODE);
        do {
            OXL_ASSERT(KIND_BYTE(feed->value) != OXL_NULLED);
            Copy_Cell_Value(DS_PUSH(), feed->value);  // variadic cells are specific
            Advance_Feed(feed, false);
        } while (not IS_END(feed->value));
        feed->index = truncated ? 2 : 1;
    }
    feed->vaptr = nullptr;

    OXLARR *a;
    if (DSP == dsp)
        a = PG_Empty_Array;
    else {
        // No file and line: the items came from C code, and the array
        // some frame happens to run now is not where they were written.
        a = Pop_Stack_Values_Core(dsp, 0);
        Manage_Series(a);
    }
    feed->array = a;
    feed->value = ARR_AT(a, truncated ? 1 : 0);

    if (IS_END(feed->value)) {
      #if OXL_CHECKED
        feed->pending = static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
      #endif
        return;
    }
    feed->pending = feed->value + 1;
    OXL_ASSERT(not Get_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD));
    Set_Series_Info(a, SERIES_INFO_HOLD);
    Set_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD);
}


//=//// START-UP AND SHUT-DOWN ////////////////////////////////////////////=//

void Startup_Ballast(void)
{
    TG_Ballast = GC_DEFAULT_BALLAST;
    TG_Max_Ballast = GC_DEFAULT_BALLAST;

    const char *env = getenv("K7_RECYCLE_TORTURE");
    if (env and strtol(env, nullptr, 10) != 0) {
        printf(
            "**\n** K7_RECYCLE_TORTURE is nonzero in environment variable!\n"
            "** (or TG_Ballast is set to 0 manually in the init code)\n"
            "** Recycling on EVERY evaluator step, *EXTREMELY* SLOW!...\n"
            "** Useful in finding bugs before you can run RECYCLE/TORTURE\n"
            "** But you might only want to do this with -O2 debug builds.\n"
            "**\n"
        );
        fflush(stdout);
        TG_Ballast = 0;
    }
}

void Startup_GC(void)
{
    OXL_ASSERT(not GC_Disabled);
    OXL_ASSERT(not GC_Recycling);

    GC_Ballast = GC_DEFAULT_BALLAST;

    GC_Guarded = Make_Series(15, sizeof(OXLNOD *), 0);
    Set_Series_Used(GC_Guarded, 0);
    Zero_Series_Tail(GC_Guarded);

    GC_Mark_Stack = Make_Series(100, sizeof(OXLNOD *), 0);
    if (not IS_SER_DYNAMIC(GC_Mark_Stack))
        panic("The collector's mark stack must have a data block of its own");
    Set_Series_Used(GC_Mark_Stack, 0);
    Zero_Series_Tail(GC_Mark_Stack);
}

void Shutdown_GC(void)
{
    Free_Unmanaged_Series(GC_Guarded);
    GC_Guarded = nullptr;
    Free_Unmanaged_Series(GC_Mark_Stack);
    GC_Mark_Stack = nullptr;
}
