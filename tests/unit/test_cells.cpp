// Cells: pointer detection, guarded access, header resets and copies, END,
// trash and unreadable cells, origin tracking, the binding slot and the
// global constant cells.

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-value.hpp"
#include "core-fixture.hpp"

namespace {

// The upper half of a header can hold a source line number, so tests that expect a fixed bit
// pattern compare the lower half only. From the low end its bytes are the node byte, the kind, a
// byte of cell flags and the mirror of the kind.
uint32_t Low32(const RELVAL *v) {
    return static_cast<uint32_t>(v->header.bits & 0xFFFFFFFF);
}

// A cell as the interpreter's own code would hold one: prepared stack memory.
struct Cells : ::testing::Test {
    // The alignment matters: Prepare_Stack_Cell, which SetUp calls on both cells, panics on an
    // address that is not a multiple of 8.
    alignas(8) RELVAL a;
    alignas(8) RELVAL b;

    void SetUp() override {
        // Here the check covers each test of the fixture. Plain TESTs that depend on the checks
        // repeat it in their own bodies.
        SKIP_UNLESS_CHECKED();
        // Guard_Reports_Caller_Position expects this tick in its report. Tests that need another
        // value set their own, and the next SetUp puts 1 back.
        TG_Eval_Tick = 1;
        // The END node and the constant cells are globals that the tests read and try to write, so
        // they are set up before each test body runs.
        Startup_End_Node();
        Startup_Constant_Cells();
        std::memset(&a, 0xEE, sizeof a);  // garbage, as in fresh stack memory
        std::memset(&b, 0xEE, sizeof b);
        // Preparing comes after the fill and gives the cell valid node and cell bits. Without them
        // the next Reset_Cell_Header would panic, since it checks the old header before it writes.
        Prepare_Stack_Cell(&a);
        Prepare_Stack_Cell(&b);
    }
};

// A series node standing in for a varlist, paramlist or plain array.
struct Fake_Series {
    // The node lives inside this object, so a cell bound to it must not be used after the
    // Fake_Series goes out of scope.
    OXLSER s{};
    explicit Fake_Series(uintptr_t flags, bool dynamic = true) {
        // SERIES_FLAG_8_IS_TRUE keeps the second header byte non-zero. With no flags passed, the
        // bytes would otherwise be 0x80 0x00, which pointer detection reads as END and not as a
        // series.
        s.header.bits = NODE_FLAG_NODE | SERIES_FLAG_8_IS_TRUE | flags;
        s.info.bits = SERIES_INFO_0_IS_TRUE;
        // A length byte of 1 makes IS_SER_DYNAMIC false. Binding_Rules needs such an array,
        // because a VARARGS! may be bound to a plain array only if it is not dynamic.
        Set_Ser_Len_Byte(&s, dynamic ? SERIES_LEN_BYTE_DYNAMIC : 1);
    }
    OXLNOD *node() { return NOD(&s); }
};

// A bound WORD! in a cell, with a recognisable symbol and index.
void Init_Test_Word(RELVAL *v, OXLNOD *binding, int32_t index = 7) {
    // The reset must come first: a tracked reset writes file, line and tick into the payload and
    // extra slots, so anything stored there earlier would be lost. The cell must already be
    // prepared and writable.
    Reset_Cell_Header_Tracked(v, OXL_WORD, CELL_FLAG_FIRST_IS_NODE);
    // This is a plain number although the flag above says the slot holds a node. That works as
    // long as a test only compares or copies the word and never follows its symbol.
    PAYLOAD(Any, v).first.u = 0x5150;
    // The index fills only 32 bits of the slot, so the whole slot is zeroed first to leave no
    // remains of the tracking data beside it.
    PAYLOAD(Any, v).second.u = 0;
    PAYLOAD(Any, v).second.i32 = index;
    // This comes last because the binding check looks at the cell's kind, its lifetime bits and
    // the binding's own header. A null binding is accepted and gives an unbound word.
    Init_Cell_Binding(v, binding);
}

}  // namespace


//=//// POINTER DETECTION /////////////////////////////////////////////////=//

TEST(Pointer_Detection, First_Two_Bytes_Table) {
    struct Case {
        uint8_t b0, b1;
        Oxl_Pointer_Detect expect;
    };
    // First bytes below 0x80 are ASCII text. 0x80 to 0xBF cannot start a UTF-8 string, so they
    // mark nodes: a zero second byte means END, otherwise the low bit tells cell from series. Thus
    // 0xA1 0x26 is a cell, 0xA0 0x80 a series and 0xA1 0x00 END. 0xC0 and 0xC1 never occur in
    // valid UTF-8 and mark freed nodes, while the lead bytes from 0xC2 up are text again.
    const Case cases[] = {
        {0x00, 0x00, DETECTED_AS_UTF8},   // empty string
        {'a', 'b', DETECTED_AS_UTF8},
        {0x7F, 0x00, DETECTED_AS_UTF8},
        {0x80, 0x00, DETECTED_AS_END},    // PG_End_Node, API end marker
        {0x81, 0x00, DETECTED_AS_END},    // cell whose kind was zeroed
        {0x81, 0x03, DETECTED_AS_CELL},
        {0x80, 0x80, DETECTED_AS_SERIES},
        {0x8F, 0x03, DETECTED_AS_CELL},
        {0x90, 0x00, DETECTED_AS_END},
        {0x91, 0x03, DETECTED_AS_CELL},   // marked, unmanaged: a cell
        {0x9F, 0x26, DETECTED_AS_CELL},
        {0xA0, 0x80, DETECTED_AS_SERIES}, // managed series
        {0xA1, 0x26, DETECTED_AS_CELL},   // cell of a managed pairing
        {0xA1, 0x00, DETECTED_AS_END},
        {0xB0, 0x90, DETECTED_AS_SERIES}, // managed and marked series
        {0xB1, 0x04, DETECTED_AS_CELL},
        {0xB0, 0x00, DETECTED_AS_END},
        {0xC0, 0x00, DETECTED_AS_FREED_SERIES},
        {0xC1, 0x16, DETECTED_AS_FREED_CELL},
        {0xC2, 0xA9, DETECTED_AS_UTF8},   // lead byte of a 2-byte sequence
        {0xCF, 0x80, DETECTED_AS_UTF8},
        {0xD0, 0x90, DETECTED_AS_UTF8},
        {0xE2, 0x82, DETECTED_AS_UTF8},
        {0xF0, 0x9F, DETECTED_AS_UTF8},
    };
    for (const Case &c : cases) {
        // Only two bytes exist here, so the answer has to come from them alone.
        uint8_t bytes[2] = {c.b0, c.b1};
        EXPECT_EQ(Detect_Oxlan_Pointer(bytes), c.expect)
            << "bytes 0x" << std::hex << int{c.b0} << " 0x" << int{c.b1};
    }
}

TEST_F(Cells, Detection_Of_Real_Items) {
    // An empty literal is a single zero byte, so the first byte must settle the matter; there is
    // no second one to read.
    EXPECT_EQ(Detect_Oxlan_Pointer(""), DETECTED_AS_UTF8);
    EXPECT_EQ(Detect_Oxlan_Pointer(&PG_Blank_Value), DETECTED_AS_CELL);
    EXPECT_EQ(Detect_Oxlan_Pointer(&PG_End_Node), DETECTED_AS_END);

    Fake_Series array(0);
    EXPECT_EQ(Detect_Oxlan_Pointer(&array.s), DETECTED_AS_SERIES);

    // Init_End_Cell leaves the node and cell bits in place and zeroes the kind, so the first two
    // bytes become 0x83 0x00 and the cell is detected as END.
    Reset_Cell_Header(&a, OXL_INTEGER, 0);
    Init_End_Cell(&a);
    EXPECT_EQ(Detect_Oxlan_Pointer(&a), DETECTED_AS_END);
}

TEST(Pointer_Detection, Marked_Unmanaged_Non_Cell_Asserts) {
    SKIP_UNLESS_CHECKED();
    // 0x90 is the node bit plus the mark, with neither the managed bit nor the cell bit. With a
    // zero second byte it would count as END, as the table above shows; the non-zero 0x80 leads to
    // the assertion.
    uint8_t bytes[2] = {0x90, 0x80};
    OXL_EXPECT_PANIC(Detect_Oxlan_Pointer(bytes),
                 "Assertion failure: bp\\[0\\] & 0x1");
}

TEST(Free_Nodes, Free_Bytes) {
    SKIP_UNLESS_CHECKED();
    // Whole headers: the test reads a node's header, not its first bytes.
    struct Header_Bytes { alignas(OXLHDR) uint8_t b[sizeof(OXLHDR)]; };
    // The bytes not listed are zero-filled, so each header is fully defined when it is read as a
    // whole.
    Header_Bytes freed_series = {{FREED_SERIES_BYTE, 0}};
    Header_Bytes freed_cell = {{FREED_CELL_BYTE, 0}};
    Header_Bytes live = {{0xA0, 0x80}};
    EXPECT_TRUE(IS_FREE_NODE(freed_series.b));
    EXPECT_TRUE(IS_FREE_NODE(freed_cell.b));
    EXPECT_FALSE(IS_FREE_NODE(live.b));

    // 0xE0 is 0x80 for a node, 0x40 for free and 0x20 for managed. A node with the free bit must
    // have exactly one of the two freed bytes, so this asserts instead of returning true.
    Header_Bytes corrupt = {{0xE0, 0x80}};  // free bit, but not a free byte
    OXL_EXPECT_PANIC(IS_FREE_NODE(corrupt.b),
        "Assertion failure: FIRST_BYTE\\(n->header\\) == FREED_SERIES_BYTE "
        "or FIRST_BYTE\\(n->header\\) == FREED_CELL_BYTE");
}


//=//// GUARDED ACCESS ////////////////////////////////////////////////////=//

TEST_F(Cells, Guard_Failures_Print_Message_And_Exit_255) {
    struct Case {
        const char *name;
        std::function<void(RELVAL *)> act;
        const char *regex;
    };
    // The bit patterns each break one rule. 0x8080 has the node bit (0x80) but no cell bit (0x01);
    // 0x0B000B01 has the cell bit but no node bit; 0xA080 has the first byte 0x80 and a non-zero
    // second byte, so it is neither a cell nor an END.
    const Case cases[] = {
        {"read a series header",
         [](RELVAL *v) { v->header.bits = 0x8080; READABLE(v); },
         "^Non-cell passed to cell read/write routine\n"},
        {"read a cell bit without node bit",
         [](RELVAL *v) { v->header.bits = 0x0B000B01; READABLE(v); },
         "^Non-node passed to cell read/write routine\n"},
        {"write a protected cell",
         [](RELVAL *v) {
             // The first reset succeeds because the cell is not protected yet. It sets the flag
             // that makes the second one panic.
             Reset_Cell_Header(v, OXL_INTEGER, CELL_FLAG_PROTECTED);
             Reset_Cell_Header(v, OXL_BLANK, 0);
         },
         "^Protected/free cell passed to writing routine\n"},
        {"write a freed cell",
         [](RELVAL *v) { v->header.bits = FREED_CELL_BYTE; Ensure_Writable_Cell(v); },
         "^Protected/free cell passed to writing routine\n"},
        {"write the END node",
         [](RELVAL *) { Reset_Cell_Header(&PG_End_Node, OXL_BLANK, 0); },
         "^Non-cell passed to cell read/write routine\n"},
        {"retype the END node",
         [](RELVAL *) { *mutable_KIND_BYTE(&PG_End_Node) = OXL_BLANK; },
         "^Non-cell passed to cell read/write routine\n"},
        {"IS_END on a freed node",
         [](RELVAL *v) { v->header.bits = FREED_SERIES_BYTE; (void)IS_END(v); },
         "^NOT_END\\(\\) called on garbage\n"},
        {"IS_END on a series",
         [](RELVAL *v) { v->header.bits = 0xA080; (void)IS_END(v); },
         "^IS_END\\(\\) found non-END pointer that's not a cell\n"},
        {"KIND_BYTE on a non-cell",
         [](RELVAL *v) { v->header.bits = 0x8080; (void)KIND_BYTE(v); },
         "^KIND_BYTE\\(\\) called on non-cell\n"},
        {"KIND_BYTE on a freed cell",
         [](RELVAL *v) { v->header.bits = 0x0B00 | FREED_CELL_BYTE; (void)KIND_BYTE(v); },
         "^KIND_BYTE\\(\\) called on invalid cell--marked FREE\n"},
        {"unaligned stack cell",
         [](RELVAL *v) {
             // The cell is aligned to 8, so 4 bytes further on is still a multiple of 4 but not of
             // 8.
             Prepare_Stack_Cell(reinterpret_cast<RELVAL *>(
                 reinterpret_cast<char *>(v) + 4));
         },
         "^Cell address 0x[0-9a-f]+ not aligned to 8 bytes\n"},
        {"unaligned array cell",
         [](RELVAL *v) {
             Prepare_Array_Cell(reinterpret_cast<RELVAL *>(
                 reinterpret_cast<char *>(v) + 1));
         },
         "^Cell address 0x[0-9a-f]+ not aligned to 8 bytes\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RELVAL *v = &a;
        OXL_EXPECT_PANIC(c.act(v), c.regex);
    }
}

// The report names the caller's file and line, not the header's.
TEST_F(Cells, Guard_Reports_Caller_Position) {
    a.header.bits = 0x8080;
    // The lambda must stay on the line directly after this one, since the expected line number is
    // counted from here.
    int line = __LINE__ + 1;
    auto act = [&] { READABLE(&a); };
    std::string regex = "C Source File [^\n]*test_cells\\.cpp, Line "
        + std::to_string(line) + ", Pointer 0x[0-9a-f]+\n"
        "At evaluator tick: 1\n";
    OXL_EXPECT_PANIC(act(), regex.c_str());
}

TEST_F(Cells, Unreadable_Reports_Its_Tick) {
    // The tick must be set before the cell is made, as it is stored at that moment.
    TG_Eval_Tick = 1000;
    Init_Unreadable_Cell_Debug(&a);
    EXPECT_TRUE(IS_UNREADABLE_DEBUG(&a));
    // An unreadable cell stores its tick negated, 1000 as -1000, whereas a tracked reset stores it
    // as it is.
    EXPECT_EQ(a.extra.tick, -1000);
    TG_Eval_Tick = 2000;
    // The report gives both ticks: 1000, when the cell was made, as a positive number again, and
    // 2000, when it was read.
    OXL_EXPECT_PANIC((void)KIND_BYTE(&a),
        "^KIND_BYTE\\(\\) called on unreadable BLANK!\nMade on tick: 1000\n"
        "[^\n]*\nAt evaluator tick: 2000\n");

    // A BLANK! made normally is readable.
    Reset_Cell_Header_Tracked(&b, OXL_BLANK, 0);
    EXPECT_FALSE(IS_UNREADABLE_DEBUG(&b));
    EXPECT_EQ(KIND_BYTE(&b), OXL_BLANK);
}

TEST_F(Cells, End_Reads_As_Zero_Cell_Or_Not) {
    EXPECT_TRUE(IS_END(&PG_End_Node));
    EXPECT_EQ(KIND_BYTE(&PG_End_Node), 0);
    EXPECT_EQ(END_NODE, &PG_End_Node);

    // A non-zero kind is enough for IS_END to say no, and turning the cell into an END clears both
    // the kind and its mirror.
    Reset_Cell_Header(&a, OXL_TEXT, 0);
    EXPECT_FALSE(IS_END(&a));
    EXPECT_TRUE(NOT_END(&a));
    Init_End_Cell(&a);
    EXPECT_TRUE(IS_END(&a));
    EXPECT_EQ(KIND_BYTE(&a), 0);
    EXPECT_EQ(MIRROR_BYTE(&a), 0);
}


//=//// RESETS AND PREPARATION ////////////////////////////////////////////=//

TEST_F(Cells, Prepare_Writes_Fixed_Headers_Over_Garbage) {
    // 0x83 is node, cell and stack-lifetime bits; 0x35 is the trash kind, present both as kind and
    // as mirror.
    EXPECT_EQ(Low32(&a), 0x35003583u);
    EXPECT_TRUE(IS_TRASH_DEBUG(&a));

    std::memset(&b, 0xEE, sizeof b);
    Prepare_Array_Cell(&b);
    // An array cell gets only the node and cell bits. Its kind is zero, so it reads as END until
    // something is written to it, and it lacks the stack-lifetime bit 0x02.
    EXPECT_EQ(Low32(&b), 0x81u);
    EXPECT_TRUE(IS_END(&b));
    Reset_Cell_Header(&b, OXL_INTEGER, 0);  // writable
    EXPECT_EQ(KIND_BYTE(&b), OXL_INTEGER);
}

TEST_F(Cells, Reset_Keeps_Persistent_Bits_Only) {
    // Every node-byte bit and every cell flag set, and a source line.
    a.header.bits = 0xABCD1234'00FF00FF & ~(NODE_FLAG_FREE | CELL_FLAG_PROTECTED);
    Reset_Cell_Header(&a, OXL_BLOCK, CELL_FLAG_FIRST_IS_NODE);
    // The node byte went in as 0xBF, which is 0xFF without the free bit. The reset drops the mark,
    // 0x10, and leaves 0xAF. The old flag byte 0xFF is gone except for the flag passed in, and
    // 0x26 is the block kind, written twice.
    EXPECT_EQ(Low32(&a), 0x260026AFu | CELL_FLAG_FIRST_IS_NODE);
    EXPECT_FALSE(a.header.bits & NODE_FLAG_MARKED);
    EXPECT_EQ(a.header.bits >> 32, 0u);  // a written cell has no line
    EXPECT_EQ(CELL_KIND(&a), OXL_BLOCK);

    // A cell of a managed pairing stays managed.
    b.header.bits = NODE_FLAG_NODE | NODE_FLAG_CELL | NODE_FLAG_MANAGED;
    Reset_Cell_Header(&b, OXL_INTEGER, 0);
    EXPECT_TRUE(b.header.bits & NODE_FLAG_MANAGED);
}

TEST_F(Cells, Init_End_Keeps_Other_Bits) {
    Reset_Cell_Header(&a, OXL_TEXT, CELL_FLAG_NEWLINE_BEFORE | CELL_FLAG_FIRST_IS_NODE);
    Init_End_Cell(&a);
    // Only kind and mirror become zero; both flags from the reset survive, unlike in
    // Init_Trash_Cell_Debug.
    EXPECT_EQ(Low32(&a), 0x83u | CELL_FLAG_NEWLINE_BEFORE | CELL_FLAG_FIRST_IS_NODE);
}

TEST_F(Cells, Trash_Drops_Flags_Keeps_Persistent_Bits) {
    Reset_Cell_Header(&a, OXL_TEXT, CELL_FLAG_CONST);
    a.header.bits |= NODE_FLAG_TRANSIENT | NODE_FLAG_MARKED;
    Init_Trash_Cell_Debug(&a);
    // 0x8B is the stack cell's 0x83 plus the transient bit 0x08, which persists. The mark and the
    // const flag are dropped.
    EXPECT_EQ(Low32(&a), 0x3500358Bu);
    EXPECT_TRUE(IS_TRASH_DEBUG(&a));
}

TEST_F(Cells, Origin_Tracking_Records_Caller) {
    TG_Eval_Tick = 77;
    // The tracked reset must stay on the very next line, because its line number is what the
    // payload is compared with.
    int line = __LINE__ + 1;
    Reset_Cell_Header_Tracked(&a, OXL_VOID, 0);
    EXPECT_NE(std::strstr(PAYLOAD(Any, &a).first.file, "test_cells.cpp"), nullptr);
    EXPECT_EQ(PAYLOAD(Any, &a).second.i32, line);
    EXPECT_EQ(a.extra.tick, 77);
}


//=//// COPYING ///////////////////////////////////////////////////////////=//

TEST_F(Cells, Copy_Header_Flags_That_Travel_And_Not) {
    // An API handle's cell: root, managed, marked; with every cell flag.
    alignas(8) RELVAL handle;
    handle.header.bits = NODE_FLAG_NODE | NODE_FLAG_CELL | NODE_FLAG_ROOT
        | NODE_FLAG_MANAGED | NODE_FLAG_MARKED;
    // The bits assigned above make the cell pass the write check. The protected flag is set by
    // this same call, so any later reset of the handle would panic.
    Reset_Cell_Header(&handle, OXL_INTEGER,
        CELL_FLAG_PROTECTED | CELL_FLAG_UNEVALUATED | CELL_FLAG_NEWLINE_BEFORE
        | CELL_FLAG_CONST | CELL_FLAG_FIRST_IS_NODE | CELL_FLAG_SECOND_IS_NODE
        | CELL_FLAG_EXPLICITLY_MUTABLE | CELL_FLAG_PUSH_PARTIAL);
    // The reset cleared the mark, so it has to be set again for the copy to have something to
    // leave behind.
    handle.header.bits |= NODE_FLAG_MARKED;
    handle.extra.Any.u = 0x1234;
    PAYLOAD(Any, &handle).first.u = 11;
    PAYLOAD(Any, &handle).second.u = 22;

    // The transient bit belongs to the target and must outlast the copy: it turns the expected
    // node byte from 0x83 into 0x8B.
    b.header.bits |= NODE_FLAG_TRANSIENT;
    Copy_Cell_Value(&b, &handle);

    // Of the flags set on the handle, the protected and unevaluated ones are absent here, as are
    // its root, managed and marked bits. Had the protection travelled, the reset at the end would
    // panic.
    EXPECT_EQ(Low32(&b),
        0x0B000B8Bu  // stack cell's own node byte, kind and mirror
        | CELL_FLAG_NEWLINE_BEFORE | CELL_FLAG_CONST | CELL_FLAG_FIRST_IS_NODE
        | CELL_FLAG_SECOND_IS_NODE | CELL_FLAG_EXPLICITLY_MUTABLE
        | CELL_FLAG_PUSH_PARTIAL);
    EXPECT_FALSE(b.header.bits & NODE_FLAG_ROOT);
    EXPECT_FALSE(b.header.bits & NODE_FLAG_MANAGED);
    EXPECT_TRUE(b.header.bits & CELL_FLAG_STACK_LIFETIME);
    EXPECT_EQ(b.extra.Any.u, 0x1234u);
    EXPECT_EQ(PAYLOAD(Any, &b).first.u, 11u);
    EXPECT_EQ(PAYLOAD(Any, &b).second.u, 22u);

    Reset_Cell_Header(&b, OXL_BLANK, 0);  // the copy is writable
}

TEST_F(Cells, Copy_Never_Takes_The_Free_Bit) {
    // A source carrying the free bit (it passes the readable check, which
    // asks only for the node and cell bits) gives a copy without it.
    a.header.bits = FREED_CELL_BYTE | 0x0B000B00;
    Copy_Cell_Header(&b, &a);
    // The source's node byte is 0xC1, but the result has 0x83: the target keeps its own node byte
    // and takes over the kind 0x0B and its mirror.
    EXPECT_EQ(Low32(&b), 0x0B000B83u);
    Reset_Cell_Header(&b, OXL_BLANK, 0);  // still writable
}

TEST_F(Cells, Copy_Refusals) {
    Reset_Cell_Header(&a, OXL_INTEGER, 0);
    OXL_EXPECT_PANIC(Copy_Cell_Header(&a, &a), "Assertion failure: out != v\n");

    // The END is the source here and the protected cell further down is the target, so the two
    // refusals cover both sides of a copy.
    Init_End_Cell(&b);
    OXL_EXPECT_PANIC(Copy_Cell_Value(&a, &b),
        "Assertion failure: KIND_BYTE_UNCHECKED\\(v\\) != OXL_0_END\n");

    Reset_Cell_Header(&b, OXL_INTEGER, CELL_FLAG_PROTECTED);
    OXL_EXPECT_PANIC(Copy_Cell_Value(&b, &a),
                 "^Protected/free cell passed to writing routine\n");
}

TEST_F(Cells, Copy_Bits_Verbatim_Between_Like_Cells) {
    Reset_Cell_Header(&a, OXL_INTEGER, CELL_FLAG_UNEVALUATED | CELL_FLAG_PROTECTED);
    // The mark is added after the reset, which would have removed it.
    a.header.bits |= NODE_FLAG_MARKED;
    a.extra.Any.u = 5;
    PAYLOAD(Any, &a).first.u = 6;
    PAYLOAD(Any, &a).second.u = 7;
    b.header.bits |= NODE_FLAG_MARKED;  // persistent bits alike: marked is not one
    Copy_Cell_Bits(&b, &a);
    // Comparing the whole cell shows that a bit copy takes everything along, even the protected
    // and unevaluated flags that Copy_Cell_Value leaves out.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    alignas(8) RELVAL array_cell;
    Prepare_Array_Cell(&array_cell);
    // The array cell has the node byte 0x81 and the stack cell has 0x83 among its persistent bits.
    // Copying those bits would give the array cell a false stack lifetime.
    OXL_EXPECT_PANIC(Copy_Cell_Bits(&array_cell, &b),
        "Assertion failure: \\(out->header.bits & CELL_MASK_PERSIST\\) == "
        "\\(v->header.bits & CELL_MASK_PERSIST\\)");
}


//=//// BINDING ///////////////////////////////////////////////////////////=//

TEST_F(Cells, Relative_And_Specific) {
    Fake_Series varlist(NODE_FLAG_MANAGED | ARRAY_FLAG_IS_VARLIST);
    Fake_Series paramlist(NODE_FLAG_MANAGED | ARRAY_FLAG_IS_PARAMLIST);

    // A varlist binding makes a word specific, and a paramlist binding makes it relative. KNOWN
    // hands back the same pointer and asserts on a relative cell.
    Init_Test_Word(&a, varlist.node());
    EXPECT_TRUE(IS_SPECIFIC(&a));
    EXPECT_EQ(VAL_BINDING(&a), varlist.node());
    EXPECT_EQ(KNOWN(&a), &a);

    Init_Test_Word(&a, paramlist.node());
    EXPECT_TRUE(IS_RELATIVE(&a));
    OXL_EXPECT_PANIC(KNOWN(&a), "Assertion failure: IS_END\\(v\\) or IS_SPECIFIC\\(v\\)");

    // The quoted word keeps its binding in extra, and is relative too.
    *mutable_KIND_BYTE(&a) = OXL_WORD + OXL_64;
    EXPECT_TRUE(IS_RELATIVE(&a));

    Init_Test_Word(&a, nullptr);
    EXPECT_TRUE(IS_SPECIFIC(&a));

    // Non-bindable kinds have no binding, whatever extra holds.
    Reset_Cell_Header(&b, OXL_INTEGER, 0);
    b.extra.Any.node = paramlist.node();
    EXPECT_TRUE(IS_SPECIFIC(&b));
    OXL_EXPECT_PANIC(VAL_BINDING(&b), "Assertion failure: Is_Bindable\\(v\\)");

    // The skinner-return-helper action is specific despite its paramlist.
    Fake_Series skinner(NODE_FLAG_MANAGED | ARRAY_FLAG_IS_PARAMLIST);
    Fake_Series other(NODE_FLAG_MANAGED | ARRAY_FLAG_IS_PARAMLIST);
    // The exception is made by comparing the action's paramlist with this global, so it has to be
    // set before the checks.
    PG_Skinner_Return_Helper_Paramlist = skinner.node();
    Reset_Cell_Header(&a, OXL_ACTION, CELL_MASK_ACTION);
    PAYLOAD(Any, &a).first.node = skinner.node();
    Init_Cell_Binding(&a, paramlist.node());
    EXPECT_TRUE(IS_SPECIFIC(&a));
    // The binding stays the same; only the action's own paramlist changes, and that alone turns
    // the cell from specific to relative.
    PAYLOAD(Any, &a).first.node = other.node();
    EXPECT_TRUE(IS_RELATIVE(&a));
    // The global points to a local object, so it is cleared before that object goes out of scope.
    PG_Skinner_Return_Helper_Paramlist = nullptr;
}

TEST_F(Cells, Binding_Rules) {
    Fake_Series managed_block(NODE_FLAG_MANAGED);
    Fake_Series inline_array(NODE_FLAG_MANAGED, false);
    Fake_Series stack_varlist(ARRAY_FLAG_IS_VARLIST | SERIES_FLAG_STACK_LIFETIME);
    Fake_Series manual_varlist(ARRAY_FLAG_IS_VARLIST);

    // A VARARGS! may be bound to a non-dynamic array, nothing else may.
    Reset_Cell_Header(&a, OXL_VARARGS, CELL_MASK_VARARGS);
    // The array is neither a varlist nor a paramlist, so it is accepted only because the cell is a
    // VARARGS! and the array is not dynamic. The dynamic one fails the same test for the same
    // cell.
    Init_Cell_Binding(&a, inline_array.node());
    EXPECT_EQ(VAL_BINDING(&a), inline_array.node());
    OXL_EXPECT_PANIC(Init_Cell_Binding(&a, managed_block.node()),
        "Assertion failure: binding->header.bits & ARRAY_FLAG_IS_PARAMLIST or "
        "binding->header.bits & ARRAY_FLAG_IS_VARLIST or \\( IS_VARARGS\\(v\\) "
        "and not IS_SER_DYNAMIC\\(binding\\) \\)");
    OXL_EXPECT_PANIC(Init_Test_Word(&a, inline_array.node()), "ARRAY_FLAG_IS_PARAMLIST");

    // A binding is never a cell.
    OXL_EXPECT_PANIC(Init_Test_Word(&a, reinterpret_cast<OXLNOD *>(&b)),
        "Assertion failure: not \\(binding->header.bits & NODE_FLAG_CELL\\)");

    // Unmanaged bindings: a stack varlist from a stack cell is fine, and any
    // unmanaged series from a transient cell.
    Init_Test_Word(&a, stack_varlist.node());
    alignas(8) RELVAL plain;
    Prepare_Array_Cell(&plain);
    // The series is unmanaged and lives as long as its frame, so a cell without a stack lifetime
    // could outlast it.
    OXL_EXPECT_PANIC(Init_Test_Word(&plain, stack_varlist.node()),
        "Assertion failure: v->header.bits & CELL_FLAG_STACK_LIFETIME");
    // Here the cell has a stack lifetime but the series does not, and both are required when the
    // binding is unmanaged.
    OXL_EXPECT_PANIC(Init_Test_Word(&a, manual_varlist.node()),
        "Assertion failure: binding->header.bits & SERIES_FLAG_STACK_LIFETIME");
    // The transient bit is persistent, so it survives the reset inside Init_Test_Word and is still
    // there when the binding is checked.
    plain.header.bits |= NODE_FLAG_TRANSIENT;
    Init_Test_Word(&plain, manual_varlist.node());
    EXPECT_EQ(VAL_BINDING(&plain), manual_varlist.node());
}

TEST_F(Cells, Clear_Word_Binding_Index_Reads_Minus_One) {
    Fake_Series varlist(NODE_FLAG_MANAGED | ARRAY_FLAG_IS_VARLIST);
    Init_Test_Word(&a, varlist.node(), 3);
    Clear_Word_Binding(&a);
    EXPECT_EQ(VAL_BINDING(&a), nullptr);
    // Index 3 is replaced by -1, so an unbound word does not keep an index that looks usable.
    EXPECT_EQ(PAYLOAD(Any, &a).second.i32, -1);

    Reset_Cell_Header(&b, OXL_INTEGER, 0);
    OXL_EXPECT_PANIC(Clear_Word_Binding(&b), "Assertion failure: Is_Bindable\\(v\\)");
}

TEST_F(Cells, Copy_Value_Manages_A_Stack_Varlist_It_Escapes_With) {
    Fake_Series varlist(ARRAY_FLAG_IS_VARLIST | SERIES_FLAG_STACK_LIFETIME);
    Init_Test_Word(&a, varlist.node());

    // Into short-lived storage: the frame still owns its varlist.
    b.header.bits |= NODE_FLAG_TRANSIENT;
    // The transient copy has to be tried first: the later copy sets the managed bit on the
    // varlist, and this check would then fail.
    Copy_Cell_Value(&b, &a);
    EXPECT_EQ(VAL_BINDING(&b), varlist.node());
    EXPECT_FALSE(varlist.s.header.bits & NODE_FLAG_MANAGED);

    // Into an array cell: the collector takes it over.
    alignas(8) RELVAL kept;
    Prepare_Array_Cell(&kept);
    Copy_Cell_Value(&kept, &a);
    EXPECT_EQ(VAL_BINDING(&kept), varlist.node());
    // 7 is the default index of Init_Test_Word, which shows that the payload came along with the
    // binding.
    EXPECT_EQ(PAYLOAD(Any, &kept).second.i32, 7);
    EXPECT_TRUE(varlist.s.header.bits & NODE_FLAG_MANAGED);
}

TEST_F(Cells, Set_First_Node_Needs_The_Flag) {
    Fake_Series array(NODE_FLAG_MANAGED);
    Reset_Cell_Header(&a, OXL_BLOCK, CELL_FLAG_FIRST_IS_NODE);
    Set_Cell_First_Node(&a, array.node());
    EXPECT_EQ(PAYLOAD(Any, &a).first.node, array.node());

    // The reset to INTEGER! without flags clears FIRST_IS_NODE, so the payload slot may no longer
    // be filled with a node.
    Reset_Cell_Header(&a, OXL_INTEGER, 0);
    OXL_EXPECT_PANIC(Set_Cell_First_Node(&a, array.node()),
                 "Assertion failure: GET_CELL_FLAG\\(v, FIRST_IS_NODE\\)");
}


//=//// CONSTANT CELLS AND DIAGNOSTIC TRASH ///////////////////////////////=//

TEST_F(Cells, Constant_And_Result_Cells) {
    struct Case {
        const OXLVAL *cell;
        uint8_t kind;
    };
    const Case cases[] = {
        {&PG_Nulled_Cell, OXL_NULLED}, {&PG_Blank_Value, OXL_BLANK},
        {&PG_False_Value, OXL_LOGIC}, {&PG_True_Value, OXL_LOGIC},
        {&PG_Void_Value, OXL_VOID},
        {&PG_R_Thrown, 52}, {&PG_R_Invisible, 53},
        {&PG_R_Redo_Unchecked, 54}, {&PG_R_Redo_Checked, 54},
        {&PG_R_Reference, 55}, {&PG_R_Immediate, 56},
    };
    for (const Case &c : cases) {
        // The cells carry the node and cell bits and their kind twice, with no flag set. For kind
        // 52, which is 0x34, this gives 0x34003481.
        EXPECT_EQ(Low32(c.cell), 0x81u | (c.kind << 8) | (uint32_t{c.kind} << 24))
            << "kind " << int{c.kind};
        EXPECT_EQ(Detect_Oxlan_Pointer(c.cell), DETECTED_AS_CELL);
    }
    // True and false share one kind, as do the two redo cells, so only the low byte of the payload
    // or of extra tells them apart.
    EXPECT_EQ(PG_True_Value.payload.first.u & 0xFF, 1u);
    EXPECT_EQ(PG_False_Value.payload.first.u & 0xFF, 0u);
    EXPECT_EQ(PG_R_Redo_Checked.extra.Any.u & 0xFF, 1u);
    EXPECT_EQ(PG_R_Redo_Unchecked.extra.Any.u & 0xFF, 0u);
    EXPECT_EQ(VAL_TYPE(&PG_Nulled_Cell), OXL_NULLED);
    EXPECT_EQ(VAL_TYPE(&PG_Blank_Value), OXL_BLANK);
    OXL_EXPECT_PANIC(Reset_Cell_Header(&PG_End_Node, OXL_INTEGER, 0), "^Non-cell");
}

TEST(Trash_Debug, Pointers_And_Flags_Alternate) {
    int x = 0;
    int *p = &x;
    Trash_Pointer_Debug(&p);
    // Whether the marker or null comes first depends on how often the shared alternation has
    // already been used, so the test records the first result and expects the opposite for the
    // next pointer.
    bool first_was_marker = IS_POINTER_TRASH_DEBUG(p);
    EXPECT_TRUE(first_was_marker or p == nullptr);
    char *q = nullptr;
    Trash_Pointer_Debug(&q);  // the alternation is shared across types
    EXPECT_EQ(IS_POINTER_TRASH_DEBUG(q), not first_was_marker);
    EXPECT_EQ(q == nullptr, first_was_marker);

    // Each flag gets its first value from the call below. The values alternate, so the first and
    // third agree and the second differs.
    bool b1, b2, b3;
    Trash_Flag_Debug(&b1);
    Trash_Flag_Debug(&b2);
    Trash_Flag_Debug(&b3);
    EXPECT_NE(b1, b2);
    EXPECT_EQ(b1, b3);
}


//=//// PANICS ////////////////////////////////////////////////////////////=//

TEST_F(Cells, Panic_Describes_What_It_Is_Handed) {
    TG_Eval_Tick = 42;
    Fake_Series array(NODE_FLAG_MANAGED);
    Reset_Cell_Header(&a, OXL_TEXT, 0);
    // The tick in the pattern is the 42 set above. The line number is left open because one
    // pattern serves calls on several lines.
    const std::string header = "C Source File [^\n]*test_cells\\.cpp, Line [0-9]+, "
        "Pointer [^\n]+\nAt evaluator tick: 42\n";
    // Text is reported as the report's last line, after the bug-report
    // paragraph; cells and series are described before it.
    const std::string report = header + "Oxlan Internal Error\n.*\n";

    // The same call takes text, null, cells and series, and the kind of pointer decides which
    // description is printed.
    OXL_EXPECT_PANIC(panic("the tank is empty"), (report + "the tank is empty\n").c_str());
    OXL_EXPECT_PANIC(panic(nullptr), (report + "Panic was passed C nullptr\n").c_str());
    // 22 is the kind byte of OXL_TEXT, which the reset above gave the cell.
    OXL_EXPECT_PANIC(panic(&a), (header + "kind_byte=22\n").c_str());
    // A series node outside the pools (no pools run here), and a cell whose
    // corrupted header reads as a series: only the header is read, not the
    // tick recorded further on, which a cell does not reach.
    OXL_EXPECT_PANIC(panic(&array.s),
        (header + "managed series was likely created during evaluator tick: "
            "unknown \\(not a node of the pool\\)\n").c_str());
    a.header.bits = 0x8080;
    // The header now has the node bit but neither the cell bit nor the managed bit, so the cell is
    // reported as an unmanaged series.
    OXL_EXPECT_PANIC(panic(&a),
        (header + "unmanaged series was likely created during evaluator tick: "
            "unknown \\(not a node of the pool\\)\n").c_str());
}
