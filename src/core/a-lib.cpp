// The embedding API: the entry guard, API handles and their lifetime, the
// value constructors, evaluation of variadic item lists, extraction of
// results into host data, rescue and halt.
//
// Every function here with the QZ_ prefix is exported; hosts reach them
// through the call forms of oxlan.h, which run the entry guard first.  A
// failure raised here travels to the innermost rescue like any other: the
// C++ exception that carries it unwinds through whatever host frames lie
// between the failing call and the rescue (hence -fexceptions for C hosts)
// and is caught by the rescue, never by the host.  With no rescue a failure
// is a panic.  Any other C++ exception that reaches an evaluation or a
// rescue here ends the program too: it has unwound frames the interpreter
// still links to, which no rescue can restore.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "oxl-device.hpp"
#include "oxlan.h"
#include "sys-api.hpp"
#include "sys-api-memory.hpp"
#include "sys-bind.hpp"
#include "sys-feed.hpp"
#include "sys-ext.hpp"
#include "sys-scan.hpp"
#include "sys-do.hpp"
#include "sys-eval.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-gc.hpp"
#include "sys-native.hpp"
#include "sys-node.hpp"
#include "sys-panic.hpp"
#include "sys-stack.hpp"
#include "sys-stubs.hpp"
#include "sys-string-build.hpp"
#include "sys-boot.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-char.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-decimal.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-handle.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-quoted.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-typeset.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

#include "tmp-kinds.hpp"

#include <exception>

bool PG_Api_Initialized = false;

namespace {

// Called from a catch-all handler only: the exception in flight is not a
// failure (those are rethrown before).
[[noreturn]] void Panic_Foreign_Exception(const char *where)
{
    char message[256];
    try {
        throw;
    }
    catch (const std::exception &e) {
        snprintf(message, sizeof message, "C++ exception crossed %s: %s",
                 where, e.what());
    }
    catch (...) {
        snprintf(message, sizeof message,
                 "C++ exception of an unknown type crossed %s", where);
    }
    panic(message);
}

}  // namespace

// oxlHalt stores to these from other threads and signal handlers.
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

namespace {

inline const void *Next_Item(va_list *vaptr) {
    return va_arg(*vaptr, const void *);
}

// A cell on the machine stack that the collector sees while code runs:
// guarded from Hold to Drop.  A failure trims the guard list itself, so
// there is nothing to undo when one passes.
struct Held_Cell {
    OXLVAL cell;
    Held_Cell() {
        Prepare_Stack_Cell(&cell);
        Init_Void(&cell);
        Push_Guard_Node(&cell);
    }
    void Drop() { Drop_Guard_Node(&cell); }
};

}  // namespace


//=//// THE ENTRY GUARD, START-UP AND SHUT-DOWN ///////////////////////////=//

extern "C" void QZ_oxlEnterApi_internal(void)
{
    if (not PG_Api_Initialized)
        panic("oxlStartup() not called before API call");
}

void Startup_Api(void)
{
    OXL_ASSERT(not PG_Api_Initialized);
    PG_Api_Initialized = true;
}

void Shutdown_Api(void)
{
    OXL_ASSERT(PG_Api_Initialized);
    PG_Api_Initialized = false;
}

extern "C" void QZ_oxlStartup(void)
{
    Startup_Devices();
    Startup_Core();
}

// The devices quit while the core still runs (their quit commands may use
// it).  The clean flag is accepted and ignored; shut-down is always
// complete.
extern "C" void QZ_oxlShutdown(bool clean)
{
    (void)clean;
    OS_Quit_Devices();
    Shutdown_Devices();
    Shutdown_Core();
}

extern "C" int64_t QZ_oxlTick(void)
{
    return static_cast<int64_t>(TG_Eval_Tick);
}


//=//// RUNNING ON A LARGE STACK //////////////////////////////////////////=//

namespace {

struct Stack_Run {
    OXL_STACK_CALLBACK callback;
    void *opaque;
    int result;
};

void *Stack_Run_Thread(void *p)
{
    auto *run = static_cast<Stack_Run *>(p);
    run->result = run->callback(run->opaque);
    return nullptr;
}

// Runs the callback on a new thread whose stack is a fresh mapping of
// `size` bytes above an inaccessible guard; false when the mapping or the
// thread cannot be made.  The mapping reserves address space only: pages
// are backed when the recursion first reaches them.
bool Run_On_Mapped_Stack(Stack_Run *run, size_t size, size_t guard)
{
    void *block = mmap(
        nullptr, guard + size, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (block == MAP_FAILED)
        return false;
    bool ran = false;
    pthread_attr_t attr;
    if (
        mprotect(block, guard, PROT_NONE) == 0
        and pthread_attr_init(&attr) == 0
    ){
        pthread_t thread;
        if (
            pthread_attr_setstack(&attr, static_cast<char *>(block) + guard, size) == 0
            and pthread_create(&thread, &attr, &Stack_Run_Thread, run) == 0
        ){
            pthread_join(thread, nullptr);
            ran = true;
        }
        pthread_attr_destroy(&attr);
    }
    munmap(block, guard + size);
    return ran;
}

}  // namespace

// The interpreter's stack-limit check reads the running thread's own
// stack bounds, so whatever size is granted here becomes usable depth.
// When the system refuses the size asked for, halves of it are tried down
// to 8 MiB, and then the callback runs on the caller's thread.
extern "C" int QZ_oxlRunWithStack(
    OXL_STACK_CALLBACK callback, void *opaque, size_t size)
{
    Stack_Run run{callback, opaque, 0};

    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr size_t most = size_t{1} << 40;  // far more than any system maps
    if (size == 0)
        size = OXL_DEFAULT_STACK_SIZE;
    else if (size > most)
        size = most;
  #if defined(OXL_ADDRESS_SANITIZER)
    // AddressSanitizer leaves its poisoning of a stack more than 64 MiB
    // deep in place when a failure unwinds it, and then reports faults that
    // are not there.
    constexpr size_t sanitized_most = 64 * 1024 * 1024;
    if (size > sanitized_most)
        size = sanitized_most;
  #endif
    size_t least = 8 * 1024 * 1024;
    if (size < least)
        least = size;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;

    for (size_t try_size = size; ; try_size = (try_size / 2 + page - 1) / page * page) {
        if (Run_On_Mapped_Stack(&run, try_size, 16 * page))
            return run.result;
        if (try_size / 2 < least)
            break;
    }
    return callback(opaque);
}


//=//// HANDLES ///////////////////////////////////////////////////////////=//

OXLFRM *Api_Owner_Frame(void)
{
    if (TG_Top_Frame == nullptr or IS_POINTER_TRASH_DEBUG(TG_Top_Frame))
        panic("API handle made while no frame runs an action");
    for (OXLFRM *f = TG_Top_Frame; ; f = f->prior) {
        if (Is_Action_Frame(f))
            return f;
        if (f == TG_Bottom_Frame)
            panic("API handle made while no frame runs an action");
    }
}

static OXLVAL *Alloc_Handle_Core(uintptr_t flags, OXLSER *owner)
{
    OXLARR *a = New_Singular_Array(flags | NODE_FLAG_ROOT);
    LINK(a).node = owner;
    RELVAL *cell = ARR_SINGLE(a);
    Set_Cell_Header_32(cell, NODE_FLAG_NODE | NODE_FLAG_CELL | NODE_FLAG_ROOT);
    Init_Trash_Cell_Debug(cell);
    return static_cast<OXLVAL *>(cell);
}

OXLVAL *Alloc_Api_Handle(void)
{
    OXLFRM *f = Api_Owner_Frame();
    OXLCTX *owner = Manage_Frame_Varlist(f);
    return Alloc_Handle_Core(NODE_FLAG_MANAGED, reinterpret_cast<OXLSER *>(owner));
}

OXLVAL *Alloc_Api_Handle_Unmanaged(void)
{
    OXLVAL *v = Alloc_Handle_Core(0, nullptr);
    // Not a manual series of its maker: it lives until released, whatever
    // unwinds meanwhile.
    Remove_From_Manuals(Singular_From_Cell(v));
    return v;
}

extern "C" void QZ_oxlRelease(const OXLVAL *v)
{
    if (v == nullptr)
        return;
    if (not Is_Api_Value(v))
        panic("Attempt to oxlRelease() a non-API handle");

    OXLARR *a = Singular_From_Cell(v);
    Init_Trash_Cell_Debug(ARR_SINGLE(a));
    GC_Kill_Series(a);
}

extern "C" const void *QZ_oxlRELEASING(OXLVAL *v)
{
    if (not Is_Api_Value(v))
        fail("Cannot apply oxlR() to non-API value");
    OXLARR *a = Singular_From_Cell(v);
    if (a->header.bits & API_FLAG_RELEASE)
        fail("Cannot apply oxlR() more than once to the same API value");
    a->header.bits |= API_FLAG_RELEASE;
    return a;
}

extern "C" OXLVAL *QZ_oxlManage(OXLVAL *v)
{
    OXL_ASSERT(Is_Api_Value(v));
    OXLARR *a = Singular_From_Cell(v);
    if (IS_SER_MANAGED(a))
        fail("Attempt to oxlManage() a handle that's already managed.");

    OXL_ASSERT(Is_Action_Frame(TG_Top_Frame));
    OXLCTX *owner = Manage_Frame_Varlist(TG_Top_Frame);
    a->header.bits |= NODE_FLAG_MANAGED;
    LINK(a).node = reinterpret_cast<OXLSER *>(owner);
    return v;
}

extern "C" void QZ_oxlUnmanage(void *p)
{
    if (not (FIRST_BYTE(p) & NODE_FLAG_CELL))
        fail("oxlUnmanage() not yet implemented for oxlMalloc() data");

    OXLVAL *v = static_cast<OXLVAL *>(p);
    OXL_ASSERT(Is_Api_Value(v));
    OXLARR *a = Singular_From_Cell(v);
    if (not IS_SER_MANAGED(a))
        fail("Attempt to oxlUnmanage() a handle with indefinite lifetime.");
    a->header.bits &= ~NODE_FLAG_MANAGED;
    LINK(a).node = nullptr;
}

//
//  api-transient: native [
//      "Produce an API handle that is released after its first use (for tests)"
//      return: [integer!] "Heap address of the autoreleasing (oxlR()) API handle"
//      value [<opt> any-value!]
//  ]
//
DECLARE_NATIVE(api_transient)
{
    INCLUDE_PARAMS_OF_API_TRANSIENT;

    // Unmanaged, so it is no leak of this native's frame: the variadic call
    // that splices it frees it.
    OXLVAL *v = Alloc_Api_Handle_Unmanaged();
    Copy_Cell_Value(v, ARG(value));
    OXLARR *a = Singular_From_Cell(v);
    a->header.bits |= API_FLAG_RELEASE;
    return Init_Integer_Cell(D_OUT, static_cast<int64_t>(reinterpret_cast<intptr_t>(a)));
}


//=//// CONSTRUCTORS //////////////////////////////////////////////////////=//

extern "C" OXLVAL *QZ_oxlVoid(void)
{
    OXLVAL *v = Alloc_Api_Handle();
    Init_Void(v);
    return v;
}

extern "C" OXLVAL *QZ_oxlBlank(void)
{
    OXLVAL *v = Alloc_Api_Handle();
    Reset_Cell_Header_Tracked(v, OXL_BLANK, 0);
    return v;
}

extern "C" OXLVAL *QZ_oxlLogic(bool logic)
{
    return Init_Logic_Cell(Alloc_Api_Handle(), logic);
}

extern "C" OXLVAL *QZ_oxlChar(uint32_t codepoint)
{
    OXLVAL c;  // checked before a handle is made
    Prepare_Stack_Cell(&c);
    Init_Char_Cell_May_Fail(&c, codepoint);
    OXLVAL *v = Alloc_Api_Handle();
    Copy_Cell_Value(v, &c);
    return v;
}

extern "C" OXLVAL *QZ_oxlInteger(int64_t i)
{
    return Init_Integer_Cell(Alloc_Api_Handle(), i);
}

extern "C" OXLVAL *QZ_oxlDecimal(double d)
{
    return Init_Decimal_Cell(Alloc_Api_Handle(), d);
}

extern "C" OXLVAL *QZ_oxlUninitializedBinary_internal(size_t size)
{
    if (size > API_BLOCK_MAX_SIZE)
        Fail_No_Memory(static_cast<uint64_t>(size));
    uint32_t n = static_cast<uint32_t>(size);
    OXLSER *s = Make_Binary_Series(n, 0);
    Set_Series_Len_Non_String(s, n);  // writes the zero byte after them
    return Init_Any_Series_At_Core(Alloc_Api_Handle(), OXL_BINARY, s, 0, nullptr);
}

extern "C" OXLVAL *QZ_oxlSizedBinary(const void *bytes, size_t size)
{
    OXLVAL *v = QZ_oxlUninitializedBinary_internal(size);
    if (size != 0)
        memcpy(Series_Data_Raw(Cell_Binary_Series(v)), bytes, size);
    return v;
}

extern "C" unsigned char *QZ_oxlBinaryHead_internal(const OXLVAL *binary)
{
    return Series_Data_Raw(Cell_Binary_Series(binary));
}

extern "C" unsigned char *QZ_oxlBinaryAt_internal(const OXLVAL *binary)
{
    return Cell_Binary_At(binary);
}

extern "C" size_t QZ_oxlBinarySizeAt_internal(const OXLVAL *binary)
{
    return VAL_LEN_AT(binary);
}

extern "C" OXLVAL *QZ_oxlSizedText(const char *utf8, size_t size)
{
    OXLSTR *s = Append_UTF8_May_Fail(
        nullptr, reinterpret_cast<const uint8_t *>(utf8), size,
        STRMODE_ALL_CODEPOINTS);
    return Init_Any_Series_At_Core(Alloc_Api_Handle(), OXL_TEXT, s, 0, nullptr);
}

extern "C" OXLVAL *QZ_oxlText(const char *utf8)
{
    return QZ_oxlSizedText(utf8, strlen(utf8));
}

// UTF-16 in: a high surrogate followed by a low one is one codepoint; a
// surrogate without its partner fails as any surrogate codepoint does.
static OXLVAL *Text_From_Wide(const OXLWCHAR *wstr, size_t num_units, bool nul_ended)
{
    OXLSTR *s = Make_String(0);
    for (size_t i = 0; nul_ended ? wstr[i] != 0 : i < num_units; ++i) {
        uint32_t c = wstr[i];
        if (c >= 0xD800 and c <= 0xDBFF) {
            uint32_t low = (nul_ended or i + 1 < num_units) ? wstr[i + 1] : 0;
            if (low >= 0xDC00 and low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 and c <= 0xDFFF)
            Fail_Codepoint_Surrogate(c);
        Append_Codepoint(s, c);
    }
    return Init_Any_Series_At_Core(Alloc_Api_Handle(), OXL_TEXT, s, 0, nullptr);
}

extern "C" OXLVAL *QZ_oxlLengthedTextWide(const OXLWCHAR *wstr, unsigned int num_chars)
{
    return Text_From_Wide(wstr, num_chars, false);
}

extern "C" OXLVAL *QZ_oxlTextWide(const OXLWCHAR *wstr)
{
    return Text_From_Wide(wstr, 0, true);
}

extern "C" OXLVAL *QZ_oxlHandle(void *data, uintptr_t length, OXL_HANDLE_CLEANER cleaner)
{
    OXLVAL *v = Alloc_Api_Handle();
    return Init_Handle_Managed(v, data, length, cleaner);
}

// The message text of an operating-system error number comes from
// strerror_r; only an empty text gives the fallback message.
extern "C" OXLVAL *QZ_oxlError_OS(int errnum)
{
    if (errnum == 0)
        errnum = errno;

    char buf[256];
    buf[0] = '\0';
    const char *text = strerror_r(errnum, buf, sizeof buf);
    OXLCTX *error = (text == nullptr or text[0] == '\0')
        ? Error_User("FormatMessage() gave no error description")
        : Error_User(text);
    return Init_Any_Context(Alloc_Api_Handle(), OXL_ERROR, error);
}


//=//// ARGUMENTS OF THE RUNNING NATIVE ///////////////////////////////////=//

extern "C" OXLVAL *QZ_oxlArgR(unsigned char quotes, const void *p, va_list *vaptr)
{
    (void)quotes;
    const char *name = static_cast<const char *>(p);
    if (Detect_Oxlan_Pointer(Next_Item(vaptr)) != DETECTED_AS_END)
        fail("oxlArg() isn't actually variadic, it's arity-1");

    OXLFRM *f = TG_Top_Frame;
    OXL_ASSERT(Is_Action_Frame(f));
    OXLSTR *spelling = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(name), strlen(name));
    OXLACT *phase = FRM_PHASE(f);
    uint32_t num = ACT_NUM_PARAMS(phase);
    for (uint32_t n = 1; n <= num; ++n) {
        OXLSTR *param = VAL_PARAM_SPELLING(ACT_PARAM(phase, n));
        if (param == spelling or STR_CANON(param) == STR_CANON(spelling)) {
            OXLVAL *arg = FRM_ARG(f, n);
            return KIND_BYTE(arg) == OXL_NULLED ? nullptr : arg;
        }
    }
    fail("Unknown oxlArg(...) name.");
}

extern "C" OXLVAL *QZ_oxlArg(unsigned char quotes, const void *p, va_list *vaptr)
{
    OXLVAL *arg = QZ_oxlArgR(quotes, p, vaptr);
    if (arg == nullptr)
        return nullptr;
    return Copy_Cell_Value(Alloc_Api_Handle(), arg);
}


//=//// VARIADIC FEEDS ////////////////////////////////////////////////////=//
//
// A variadic feed reads the items of an API call one fetch at a time, each
// told apart by its first bytes: a null pointer, a value cell, an
// instruction of oxlQ or oxlU, the array of a handle marked by oxlR, the
// end marker, or UTF-8 source text.  Spliced values get the feed's quote
// level (instructions add their delta); instructions are freed and marked
// handles released as they are taken.  The first text item is scanned
// together with every item after it into one array, which the feed then
// reads like any array feed.

namespace {

inline uint8_t Feed_Quote_Level(const OXLFEED *feed) {
    return static_cast<uint8_t>((feed->flags.bits & FEED_MASK_QUOTE_LEVEL) >> 8);
}

inline void Mark_Fetched_Temporary(OXLFEED *feed) {
    feed->fetched.header.bits |= CELL_FLAG_FETCHED_MARKED_TEMPORARY;
    feed->value = &feed->fetched;
}

inline void Clear_Fetched_Temporary(OXLFEED *feed) {
    feed->fetched.header.bits &= ~CELL_FLAG_FETCHED_MARKED_TEMPORARY;
}

// The list is used up: the feed is at its end.
void Set_Variadic_Feed_Ended(OXLFEED *feed)
{
    feed->value = END_NODE;
  #if OXL_CHECKED
    feed->pending = static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
  #endif
    feed->vaptr = nullptr;
    feed->array = PG_Empty_Array;
    feed->index = 0;
    Clear_Fetched_Temporary(feed);
}

}  // namespace

// After a failure while scanning, or for a feed given up early: the items
// not reached are taken up to the end marker, so that instructions are
// freed and handles marked for release are released, and the feed is left
// at its end.
void Drain_Variadic_Feed(OXLFEED *feed)
{
    while (feed->vaptr != nullptr) {
        const void *p = va_arg(*feed->vaptr, const void *);
        if (p == nullptr)
            continue;
        switch (Detect_Oxlan_Pointer(p)) {
          case DETECTED_AS_END:
            feed->vaptr = nullptr;
            break;

          case DETECTED_AS_UTF8:
          case DETECTED_AS_CELL:
            break;

          case DETECTED_AS_SERIES: {
            OXLARR *s = const_cast<OXLARR *>(static_cast<const OXLARR *>(p));
            if (s->header.bits & API_FLAG_INSTRUCTION)
                Free_Unmanaged_Series(s);
            else if (s->header.bits & API_FLAG_RELEASE)
                QZ_oxlRelease(static_cast<OXLVAL *>(ARR_SINGLE(s)));
            else
                panic(p);
            break; }

          case DETECTED_AS_FREED_SERIES:
          case DETECTED_AS_FREED_CELL:
            panic(p);
        }
    }
    Set_Variadic_Feed_Ended(feed);
}

namespace {

// Text given to the API is its own source: the array made of it names the
// API's file and line rather than those of whatever code runs the call.
void Stamp_Api_File_Line(OXLARR *a, OXLSTR *file, uint32_t line)
{
    Set_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED);
    Set_Series_Flag(a, SERIES_FLAG_LINK_NODE_NEEDS_MARK);
    LINK(a).node = file;
    MISC(a).line = line;
}

// The text item p and everything after it in the list, scanned into one
// array with the words bound into the context the stack gives.
void Scan_Variadic_Text(OXLFEED *feed, const void *p)
{
    uint32_t dsp = DSP;

    OXLCTX *context = Get_Context_From_Stack();

    Interning_Binder binder;
    Init_Interning_Binder(&binder, context);
    feed->specifier = nullptr;
    feed->binder = &binder;

    static const char file_name[] = "sys-do.h";
    OXLSTR *file = Intern_UTF8_Managed(
        reinterpret_cast<const uint8_t *>(file_name), sizeof file_name - 1);
    OXLSCAN ss;
    Init_Va_Scan_State_Core(&ss, file, 1, static_cast<const uint8_t *>(p), feed);

    if (not PG_Api_Initialized)
        panic("oxlStartup() not called before API call");

    OXLCTX *error = Trap_Callable([&ss]() { Scan_To_Stack(&ss); });

    Shutdown_Interning_Binder(&binder);
    feed->binder = nullptr;

    if (error != nullptr) {
        Drain_Variadic_Feed(feed);
        fail(error);
    }

    if (DSP == dsp) {  // only white space and comments
        if (feed->vaptr == nullptr)
            Set_Variadic_Feed_Ended(feed);
        else
            Classify_And_Load_Feed_Item(feed, va_arg(*feed->vaptr, const void *), false);
        return;
    }

    feed->vaptr = nullptr;
    OXLARR *a = Pop_Stack_Values_Core(dsp, 0);
    Stamp_Api_File_Line(a, file, 1);
    Manage_Series(a);

    feed->value = ARR_HEAD(a);
    feed->pending = feed->value + 1;
    feed->array = a;
    feed->index = 1;
    Clear_Fetched_Temporary(feed);
}

}  // namespace

void Setup_Variadic_Feed(
    OXLFEED *feed, const void *first, va_list *vaptr, uintptr_t flags
){
    Prepare_Stack_Cell(&feed->lookback);
    Prepare_Stack_Cell(&feed->fetched);
    Init_Unreadable_Cell_Debug(&feed->lookback);
    Init_Unreadable_Cell_Debug(&feed->fetched);
    feed->index = VA_LIST_FLAG_INDEX;
    feed->pending = END_NODE;
    feed->array = nullptr;
    feed->flags.bits = flags;
    feed->vaptr = vaptr;
    feed->specifier = nullptr;
    feed->binder = nullptr;

    Classify_And_Load_Feed_Item(feed, first, false);

    feed->gotten = nullptr;
    OXL_ASSERT(IS_END(feed->value) or (feed->value->header.bits & NODE_FLAG_CELL));
}

const RELVAL *Classify_And_Load_Feed_Item(OXLFEED *feed, const void *p, bool preserve)
{
    const RELVAL *previous = nullptr;
    if (preserve) {
        previous = feed->value;
        if (feed->fetched.header.bits & CELL_FLAG_FETCHED_MARKED_TEMPORARY) {
            // `fetched` is about to be reused: keep the value in `lookback`.
            OXL_ASSERT(feed->value == &feed->fetched);
            Copy_Cell_Value(&feed->lookback, &feed->fetched);
            previous = &feed->lookback;
        }
    }
  #if OXL_CHECKED
    feed->value = static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
  #endif

    uint8_t quotes = Feed_Quote_Level(feed);

    if (p == nullptr) {
        if (quotes == 0)
            panic("Cannot directly splice nulls...use oxlQ(), oxlXxxQ()");
        feed->array = nullptr;
        Init_Nulled(&feed->fetched);
        Add_Quote_Levels_Core(&feed->fetched, 1);  // one level, whatever the feed's
        Mark_Fetched_Temporary(feed);
        return previous;
    }

    switch (Detect_Oxlan_Pointer(p)) {
      case DETECTED_AS_END:
        Set_Variadic_Feed_Ended(feed);
        return previous;

      case DETECTED_AS_CELL: {
        const RELVAL *v = static_cast<const RELVAL *>(p);
        OXL_ASSERT(KIND_BYTE_UNCHECKED(v) != OXL_NULLED);  // nulls are null pointers
        feed->array = nullptr;
        if (quotes == 0) {
            feed->value = v;
            Clear_Fetched_Temporary(feed);
            return previous;
        }
        Copy_Cell_Value(&feed->fetched, v);
        Add_Quote_Levels_Core(&feed->fetched, quotes);
        Mark_Fetched_Temporary(feed);
        return previous; }

      case DETECTED_AS_SERIES: {
        OXLARR *s = const_cast<OXLARR *>(static_cast<const OXLARR *>(p));
        if (s->header.bits & API_FLAG_INSTRUCTION) {
            OXL_ASSERT(not IS_SER_MANAGED(s));
            int32_t n = static_cast<int32_t>(quotes) + MISC(s).quote_delta;
            if (n < 0)
                panic("oxlU() can't unquote a feed splicing plain values");
            if (ARR_LEN(s) != 1)
                panic("oxlU() of more than one value splice not written");
            feed->array = nullptr;
            Copy_Cell_Value(&feed->fetched, ARR_HEAD(s));
            Add_Quote_Levels_Core(&feed->fetched, static_cast<uintptr_t>(n));
            Mark_Fetched_Temporary(feed);
            Free_Unmanaged_Series(s);
            return previous;
        }
        if (s->header.bits & API_FLAG_RELEASE) {
            OXL_ASSERT(IS_SER_MANAGED(s) or not LINK(s).node);
            feed->array = nullptr;
            Copy_Cell_Value(&feed->fetched, ARR_SINGLE(s));
            Add_Quote_Levels_Core(&feed->fetched, quotes);
            Mark_Fetched_Temporary(feed);
            QZ_oxlRelease(static_cast<OXLVAL *>(ARR_SINGLE(s)));
            return previous;
        }
        panic(p); }

      case DETECTED_AS_FREED_SERIES:
      case DETECTED_AS_FREED_CELL:
        panic(p);

      case DETECTED_AS_UTF8:
        Scan_Variadic_Text(feed, p);
        return previous;
    }
    panic(p);
}


//=//// VARIADIC EVALUATION ///////////////////////////////////////////////=//
//
// The evaluating calls read their items through a variadic feed into one
// managed array before evaluation starts, and evaluate that array.  A text
// item is scanned at once with everything after it in either case, so the
// words of the text are bound into the context of the code that made the
// call, and a syntax error stops the call before any of it has run.

OXLARR *Gather_Api_Items(uint8_t quotes, const void *p, va_list *vaptr)
{
    OXLFEED feed;
    Setup_Variadic_Feed(&feed, p, vaptr, FLAG_QUOTING_BYTE(quotes));

    if (not FEED_IS_VARIADIC(&feed) and not IS_END(feed.value)) {
        OXL_ASSERT(feed.index == 1);  // text came first: its array is all
        return feed.array;
    }

    uint32_t dsp = DSP;
    OXLARR *scanned = nullptr;
    while (not IS_END(feed.value)) {
        Copy_Cell_Value(DS_PUSH(), feed.value);
        Advance_Feed(&feed, false);
        if (feed.array != nullptr and feed.array != PG_Empty_Array)
            scanned = feed.array;  // keeps the file and line of the text
    }

    if (DSP == dsp) {
        OXLARR *empty = New_Array_Core(1, 0);
        Manage_Series(empty);
        return empty;
    }
    OXLARR *a;
    a = Pop_Stack_Values_Core(dsp, 0);
    if (scanned != nullptr and Get_Array_Flag(scanned, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED))
        Stamp_Api_File_Line(
            a, static_cast<OXLSTR *>(LINK(scanned).node), MISC(scanned).line);
    Manage_Series(a);
    return a;
}

namespace {

// Masks the halt signal for its lifetime, failures included.  A halt asked
// for meanwhile is serviced at the first evaluator step after the call,
// not at the end of the next dose.
struct Halt_Masked {
    uint32_t saved;
    Halt_Masked() : saved(Eval_Sigmask) { Eval_Sigmask &= ~SIG_HALT; }
    ~Halt_Masked() {
        Eval_Sigmask = saved;
        if (saved & Eval_Signals.load() & SIG_HALT)
            Eval_Count.store(1);
    }
};

}  // namespace

void Run_Api_Feed(OXLVAL *out, uint8_t quotes, const void *p, va_list *vaptr)
{
    Init_Void(out);
    Halt_Masked masked;

    try {
        OXLARR *a = Gather_Api_Items(quotes, p, vaptr);
        if (ARR_LEN(a) != 0) {
            if (Eval_Array_At_Throws(out, a, 0, SPECIFIED))
                fail(Error_No_Catch_For_Throw(out));
        }
    }
    catch (const OXLFAIL &) {
        throw;  // to the innermost rescue
    }
    catch (...) {
        Panic_Foreign_Exception("an API evaluation");
    }
    Clear_Stale(out);
}

extern "C" OXLVAL *QZ_oxlValue(unsigned char quotes, const void *p, va_list *vaptr)
{
    OXLVAL *v = Alloc_Api_Handle();
    Run_Api_Feed(v, quotes, p, vaptr);
    if (KIND_BYTE(v) == OXL_NULLED) {
        QZ_oxlRelease(v);
        return nullptr;
    }
    return v;
}

extern "C" OXLVAL *QZ_oxlQuote(unsigned char quotes, const void *p, va_list *vaptr)
{
    OXLVAL *v = Alloc_Api_Handle();
    Run_Api_Feed(v, quotes, p, vaptr);
    Add_Quote_Levels_Core(v, 1);
    return v;
}

extern "C" void QZ_oxlElide(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Run_Api_Feed(&out.cell, quotes, p, vaptr);
    out.Drop();
}

extern "C" void QZ_oxlJumps(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Run_Api_Feed(&out.cell, quotes, p, vaptr);
    out.Drop();
    fail("oxlJumps() was used to run code, but it didn't FAIL/QUIT/THROW!");
}

extern "C" bool QZ_oxlDid(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Run_Api_Feed(&out.cell, quotes, p, vaptr);
    out.Drop();
    return IS_TRUTHY(&out.cell);
}

extern "C" bool QZ_oxlNot(unsigned char quotes, const void *p, va_list *vaptr)
{
    return not QZ_oxlDid(quotes, p, vaptr);
}

// oxlQ and oxlU: one value, as an instruction the next variadic call
// splices with the delta added to its quote level.
static const void *Make_Api_Instruction(int32_t delta, const void *p, va_list *vaptr)
{
    OXLARR *single = New_Singular_Array(0);
    bool is_value = p == nullptr or Detect_Oxlan_Pointer(p) == DETECTED_AS_CELL;
    const void *next = is_value ? Next_Item(vaptr) : p;

    if (is_value and Detect_Oxlan_Pointer(next) == DETECTED_AS_END) {
        if (p == nullptr)
            Init_Nulled(ARR_SINGLE(single));
        else
            Copy_Cell_Value(ARR_SINGLE(single), static_cast<const RELVAL *>(p));
    }
    else {
        // The values of the items, read without evaluation.
        uint32_t dsp = DSP;
        if (is_value) {
            if (p == nullptr)
                Init_Nulled(DS_PUSH());
            else
                Copy_Cell_Value(DS_PUSH(), static_cast<const RELVAL *>(p));
        }
        OXLFEED feed;
        Setup_Variadic_Feed(&feed, next, vaptr, 0);
        while (not IS_END(feed.value)) {
            Copy_Cell_Value(DS_PUSH(), feed.value);
            Advance_Feed(&feed, false);
        }
        if (DSP != dsp + 1) {
            Trim_Data_Stack_To(dsp);
            fail("oxlU() and oxlQ() currently can't splice more than one value");
        }
        Copy_Cell_Value(ARR_SINGLE(single), DS_TOP);
        DS_DROP();
    }

    single->header.bits |= API_FLAG_INSTRUCTION;
    MISC(single).quote_delta = delta;
    return single;
}

extern "C" const void *QZ_oxlQUOTING(unsigned char quotes, const void *p, va_list *vaptr)
{
    (void)quotes;
    return Make_Api_Instruction(+1, p, vaptr);
}

extern "C" const void *QZ_oxlUNQUOTING(unsigned char quotes, const void *p, va_list *vaptr)
{
    (void)quotes;
    return Make_Api_Instruction(-1, p, vaptr);
}


//=//// EXTRACTION ////////////////////////////////////////////////////////=//

namespace {

// Evaluates the items into a held cell; a null result, or one whose kind
// `accepts` refuses, fails with the message.
template<class Accepts>
void Eval_Expecting(Held_Cell &out, uint8_t quotes, const void *p, va_list *vaptr,
                    Accepts accepts, const char *message)
{
    Run_Api_Feed(&out.cell, quotes, p, vaptr);
    if (not accepts(KIND_BYTE(&out.cell))) {
        out.Drop();
        fail(message);
    }
}

bool Is_Text_Kind(uint8_t k) {
    return ANY_STRING_KIND(k) or ANY_WORD_KIND(k);
}

// The UTF-8 of an ANY-STRING! from its index, or a word's whole spelling.
const uint8_t *Text_Bytes(size_t *size_out, const RELVAL *v)
{
    if (ANY_WORD_KIND(KIND_BYTE(v))) {
        OXLSTR *spelling = VAL_WORD_SPELLING(v);
        *size_out = STR_SIZE(spelling);
        return STR_HEAD(spelling);
    }
    uint32_t size;
    const uint8_t *utf8 = Cell_UTF8_Size_At(&size, v);
    *size_out = size;
    return utf8;
}

// Copies at most buf_size bytes, backing up to a codepoint boundary, and
// writes a zero byte after them.  Returns the whole size.
size_t Spell_Into(char *buf, size_t buf_size, const RELVAL *v)
{
    size_t size;
    const uint8_t *utf8 = Text_Bytes(&size, v);
    if (buf == nullptr) {
        OXL_ASSERT(buf_size == 0);
        return size;
    }
    size_t n = buf_size < size ? buf_size : size;
    while (n > 0 and n < size and Is_Continuation_Byte(utf8[n]))
        --n;
    memcpy(buf, utf8, n);
    buf[n] = '\0';
    return size;
}

// Stores at most buf_size codepoints as UTF-16 units and a zero unit
// after them; returns the whole count.
unsigned int Spell_Into_Wide(OXLWCHAR *buf, unsigned int buf_size, const RELVAL *v)
{
    size_t size;
    const uint8_t *utf8 = Text_Bytes(&size, v);
    const uint8_t *tail = utf8 + size;
    OXL_ASSERT(buf != nullptr or buf_size == 0);

    unsigned int count = 0;
    for (const uint8_t *bp = utf8; bp != tail; ++count) {
        uint32_t c;
        bp = Next_UTF8_Codepoint(bp, &c);
        if (buf != nullptr and count < buf_size) {
            if (c > 0xFFFF)
                fail("Codepoint too high for OXLWCHAR in oxlSpellIntoWide()");
            buf[count] = static_cast<OXLWCHAR>(c);
        }
    }
    if (buf != nullptr)
        buf[count < buf_size ? count : buf_size] = 0;
    return count;
}

}  // namespace

extern "C" int64_t QZ_oxlUnbox(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_INTEGER or k == OXL_CHAR or k == OXL_LOGIC; },
        "C-based oxlUnbox() only supports INTEGER!, CHAR!, and LOGIC!");
    out.Drop();
    switch (KIND_BYTE(&out.cell)) {
      case OXL_INTEGER: return Cell_Int64(&out.cell);
      case OXL_CHAR: return Cell_Codepoint_Ref(&out.cell);
      default: return VAL_LOGIC(&out.cell) ? 1 : 0;
    }
}

extern "C" int64_t QZ_oxlUnboxInteger(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_INTEGER; },
        "oxlUnboxInteger() called on non-INTEGER!");
    out.Drop();
    return Cell_Int64(&out.cell);
}

extern "C" double QZ_oxlUnboxDecimal(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_DECIMAL or k == OXL_INTEGER; },
        "oxlUnboxDecimal() called on non-DECIMAL! or non-INTEGER!");
    out.Drop();
    if (KIND_BYTE(&out.cell) == OXL_INTEGER)
        return static_cast<double>(Cell_Int64(&out.cell));
    return Cell_Decimal(&out.cell);
}

extern "C" uint32_t QZ_oxlUnboxChar(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_CHAR; },
        "oxlUnboxChar() called on non-CHAR!");
    out.Drop();
    return Cell_Codepoint_Ref(&out.cell);
}

extern "C" void *QZ_oxlUnboxHandle(
    unsigned char quotes, size_t *size_out, const void *p, va_list *vaptr
){
    Held_Cell out;
    Run_Api_Feed(&out.cell, quotes, p, vaptr);
    out.Drop();
    if (KIND_BYTE(&out.cell) != OXL_HANDLE or Is_Handle_Cfunc(&out.cell))
        fail("oxlUnboxHandle() called on non-HANDLE!");
    if (size_out)
        *size_out = VAL_HANDLE_LENGTH_U(&out.cell);
    return VAL_HANDLE_CDATA_P(&out.cell);
}

extern "C" size_t QZ_oxlSpellInto(
    unsigned char quotes, char *buf, size_t buf_size,
    const void *p, va_list *vaptr
){
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr, Is_Text_Kind,
        "oxlSpellInto() only accepts ANY-STRING! and ANY-WORD!");
    size_t size = Spell_Into(buf, buf_size, &out.cell);
    out.Drop();
    return size;
}

extern "C" char *QZ_oxlSpell(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_NULLED or Is_Text_Kind(k); },
        "oxlSpellInto() only accepts ANY-STRING! and ANY-WORD!");
    if (KIND_BYTE(&out.cell) == OXL_NULLED) {
        out.Drop();
        return nullptr;
    }
    size_t size = Spell_Into(nullptr, 0, &out.cell);
    char *result = static_cast<char *>(QZ_oxlMalloc(size));
    Spell_Into(result, size, &out.cell);
    out.Drop();
    return result;
}

extern "C" unsigned int QZ_oxlSpellIntoWide(
    unsigned char quotes, OXLWCHAR *buf, unsigned int buf_size,
    const void *p, va_list *vaptr
){
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr, Is_Text_Kind,
        "oxlSpellIntoWide() only accepts ANY-STRING! and ANY-WORD!");
    unsigned int count = Spell_Into_Wide(buf, buf_size, &out.cell);
    out.Drop();
    return count;
}

extern "C" OXLWCHAR *QZ_oxlSpellWide(unsigned char quotes, const void *p, va_list *vaptr)
{
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_NULLED or Is_Text_Kind(k); },
        "oxlSpellIntoWide() only accepts ANY-STRING! and ANY-WORD!");
    if (KIND_BYTE(&out.cell) == OXL_NULLED) {
        out.Drop();
        return nullptr;
    }
    unsigned int count = Spell_Into_Wide(nullptr, 0, &out.cell);
    auto *result = static_cast<OXLWCHAR *>(
        QZ_oxlMalloc(static_cast<size_t>(count) * 2 + 2));
    Spell_Into_Wide(result, count, &out.cell);
    out.Drop();
    return result;
}

extern "C" size_t QZ_oxlBytesInto(
    unsigned char quotes, unsigned char *buf, size_t buf_size,
    const void *p, va_list *vaptr
){
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) { return k == OXL_BINARY; },
        "oxlBytesInto() only accepts BINARY!");
    size_t size = VAL_LEN_AT(&out.cell);
    if (buf == nullptr)
        OXL_ASSERT(buf_size == 0);
    else if (size != 0)
        memcpy(buf, Cell_Binary_At(&out.cell), buf_size < size ? buf_size : size);
    out.Drop();
    return size;
}

extern "C" unsigned char *QZ_oxlBytes(
    unsigned char quotes, size_t *size_out, const void *p, va_list *vaptr
){
    Held_Cell out;
    Eval_Expecting(out, quotes, p, vaptr,
        [](uint8_t k) {
            return k == OXL_NULLED or k == OXL_BINARY or k == OXL_CHAR
                or Is_Text_Kind(k);
        },
        "oxlBytes() only works with ANY-STRING!/ANY-WORD!/BINARY!/CHAR!");

    const RELVAL *v = &out.cell;
    const uint8_t *bytes;
    size_t size;
    switch (KIND_BYTE(v)) {
      case OXL_NULLED:
        out.Drop();
        *size_out = 0;
        return nullptr;
      case OXL_CHAR:
        bytes = PAYLOAD(Char, v).size_then_encoded + 1;
        size = PAYLOAD(Char, v).size_then_encoded[0];
        break;
      case OXL_BINARY:
        size = VAL_LEN_AT(v);
        bytes = size == 0 ? nullptr : Cell_Binary_At(v);
        break;
      default:
        bytes = Text_Bytes(&size, v);
        break;
    }
    auto *result = static_cast<unsigned char *>(QZ_oxlMalloc(size));
    if (size != 0)
        memcpy(result, bytes, size);
    out.Drop();
    *size_out = size;
    return result;
}


//=//// RESCUE AND HALT ///////////////////////////////////////////////////=//

namespace {

// The frame a rescue runs its callback in: it runs the dummy action, so
// handles made by the callback are owned by a frame that ends with the
// rescue (and that a failure marks as failed).
struct Dummy_Frame {
    OXLFRM f;

    void Push() {
        Setup_Frame(&f, TG_Frame_Feed_End, EVAL_MASK_DEFAULT);
        Enter_Frame(nullptr, &f);
        Push_Action(&f, PG_Dummy_Action, nullptr);
        Start_Action(&f, nullptr, false);
        f.param = END_NODE;  // nothing to gather: the arguments are complete
        f.arg = static_cast<OXLVAL *>(END_NODE);
        f.special = END_NODE;
    }

    void Drop() {
        Finish_Action(&f);
        Leave_Frame_Core(&f);
    }
};

// The host's callback; a failure inside it goes on to the rescue's trap.
OXLVAL *Run_Rescue_Callback(OXL_RESCUE_CALLBACK callback, void *opaque)
{
    try {
        return callback(opaque);
    }
    catch (const OXLFAIL &) {
        throw;
    }
    catch (...) {
        Panic_Foreign_Exception("an oxlRescue() callback");
    }
}

struct Rescue_Call {
    OXL_RESCUE_CALLBACK callback;
    void *opaque;
    OXLVAL *result;
    Dummy_Frame dummy;
};

}  // namespace

extern "C" OXLVAL *QZ_oxlRescue(OXL_RESCUE_CALLBACK callback, void *opaque)
{
    Rescue_Call call{callback, opaque, nullptr, {}};
    OXLCTX *error = Trap_Core(
        [](void *p) {
            auto *c = static_cast<Rescue_Call *>(p);
            c->dummy.Push();
            c->result = Run_Rescue_Callback(c->callback, c->opaque);
            c->dummy.Drop();
        },
        &call
    );

    // The failure unwound the dummy frame; handles it owned go with the
    // next collection.
    if (error != nullptr)
        return Init_Any_Context(Alloc_Api_Handle(), OXL_ERROR, error);

    OXLVAL *result = call.result;
    if (result == nullptr)
        return nullptr;

    if (KIND_BYTE(result) == OXL_ERROR) {  // reporting an error means failing
        if (Is_Api_Value(result))
            QZ_oxlRelease(result);
        return QZ_oxlVoid();
    }

    if (not Is_Api_Value(result))
        return result;  // a cell of the interpreter's, such as a constant

    // The callback's owner frame has ended: the value moves to a handle of
    // the caller's.
    OXL_ASSERT(KIND_BYTE(result) != OXL_NULLED);
    OXLVAL *moved = Copy_Cell_Value(Alloc_Api_Handle(), result);
    QZ_oxlRelease(result);
    return moved;
}

extern "C" OXLVAL *QZ_oxlRescueWith(
    OXL_RESCUE_CALLBACK callback, OXL_RESCUE_HANDLER handler, void *opaque
){
    Rescue_Call call{callback, opaque, nullptr, {}};
    OXLCTX *error = Trap_Core(
        [](void *p) {
            auto *c = static_cast<Rescue_Call *>(p);
            c->result = Run_Rescue_Callback(c->callback, c->opaque);
        },
        &call
    );

    if (error != nullptr) {
        OXLVAL *e = Init_Any_Context(Alloc_Api_Handle(), OXL_ERROR, error);
        OXLVAL *result = handler(e, opaque);
        QZ_oxlRelease(e);
        return result;
    }

    OXL_ASSERT(call.result != nullptr and KIND_BYTE(call.result) != OXL_NULLED);
    return call.result;
}

// Two lock-free atomic operations and a write() to the halt pipe: safe
// from another thread or a signal handler.  The evaluator sees the halt at
// its next step, unless an API evaluation has it masked; the byte wakes a
// WAIT or read blocked in poll().
extern "C" void QZ_oxlHalt(void)
{
    Eval_Signals.fetch_or(SIG_HALT);
    Eval_Count.store(1);
    OS_Signal_Halt_Wakeup();
}
