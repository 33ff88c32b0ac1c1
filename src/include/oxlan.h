/*
 * The Oxlan embedding API.
 *
 * A host program (C or C++) includes this header and links the interpreter
 * library.  It starts the interpreter with oxlStartup(), makes values with
 * the constructors (oxlInteger, oxlText ...), runs code given as a list of
 * UTF-8 source fragments and values ended by oxlEND (oxlValue, oxlElide
 * ...), extracts results (oxlUnboxInteger, oxlSpell ...), rescues failures
 * (oxlRescue) and stops with oxlShutdown().  How deep scripts may recurse
 * follows the machine stack of the thread that runs the interpreter: a host
 * that wants the depth the oxlan program gives runs all of this inside
 * oxlRunWithStack(), on a thread with a large stack.
 *
 * Every value handed to the host is an API handle: a pointer to a value
 * cell that lives in a node of its own.  A handle belongs to the innermost
 * running action (the host's outermost calls belong to the interpreter's
 * bottom frame) and must be released with oxlRelease(), or passed once
 * through oxlR() into a variadic call, which releases it after use.
 * oxlUnmanage() gives a handle indefinite lifetime.
 *
 * Items of a variadic call: NUL-terminated UTF-8 source text, value
 * handles, the instructions made by oxlQ() (splice one value quoted once,
 * the way to pass a null) and oxlU() (splice one value with a quote level
 * removed), handles wrapped by oxlR(), and oxlEND, which ends every list.
 * A null pointer item is only legal in the Q forms (oxlValueQ ...), where
 * every spliced value is taken literally.  The text items of one call and
 * the values between them are scanned as one source before any of it runs
 * (a bracket opened in one fragment may close in a later one; a syntax
 * error fails the call).  Its words are bound into the user context when
 * the host calls, into the calling native's module when a native does.
 *
 * Failures.  A failure in the interpreter does not return to the caller of
 * a call form: it travels to the innermost rescue, and with no rescue it
 * ends the program (a panic).  Host code therefore runs every call that
 * can fail inside the callback of oxlRescue() or oxlRescueWith(), which
 * hand the failure back as an ERROR! value.
 *
 * Which calls unwind.  A failure travels as a C++ exception.  Made from
 * inside a rescue's callback (at any depth of host functions below it),
 * every call that can run code or fail may unwind instead of returning:
 * - the evaluating calls: oxlValue, oxlQuote, oxlElide, oxlJumps, oxlDid,
 *   oxlNot and their Q forms (whatever the code raises);
 * - the extracting calls: oxlUnbox..., oxlSpell..., oxlBytes... (they
 *   evaluate too, and refuse a result of the wrong kind);
 * - the constructors that check their input (oxlChar, oxlSizedText,
 *   oxlText, oxlLengthedTextWide, oxlTextWide), oxlRepossess, oxlArg and
 *   oxlArgR, oxlQ and oxlU, and oxlR, oxlManage and oxlUnmanage when
 *   misused;
 * - every call that makes a value or a memory block (the constructors,
 *   oxlMalloc, oxlRealloc, oxlZdeflateAlloc, oxlZinflateAlloc,
 *   oxlError_OS) when memory runs out;
 * - oxlRescueWith when its handler fails.
 * Only oxlRelease, oxlFree, oxlHalt, oxlTick, oxlStartup and oxlShutdown
 * never unwind (misuse of them, like any failure with no rescue, is a
 * panic).  The unwinding passes through every host frame between the
 * failing call and the rescue, and none of them goes on past the call.
 * C hosts must therefore be compiled with -fexceptions, which gives their
 * frames what the unwinding needs and runs their cleanups (variables
 * declared with the cleanup attribute); a host must not longjmp over a
 * rescue or out of a running call either.
 *
 * Host exceptions.  A C++ host's own exceptions must not cross an API call
 * or a rescue: one that leaves a rescue's callback, or reaches an
 * evaluation from a native, ends the program with a report, since the
 * interpreter's state cannot be restored for it.
 *
 * The QZ_ functions are the exported implementations; host code calls the
 * call forms below, which run the entry guard first (it stops the program
 * when the interpreter has not been started).
 */

#ifndef OXLAN_H
#define OXLAN_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
    #include <stdbool.h>
#endif

#define OXL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A value cell (opaque to hosts). */
typedef struct OXLVAL OXLVAL;

/* One UTF-16 code unit. */
typedef uint16_t OXLWCHAR;

/* The end marker of every variadic list: a node byte 0x80 followed by a
 * zero byte, which reads as END. */
#ifdef oxlEND
    #undef oxlEND
#endif
#define oxlEND ((const void *)"\x80")

typedef OXLVAL *(*OXL_RESCUE_CALLBACK)(void *opaque);
typedef OXLVAL *(*OXL_RESCUE_HANDLER)(OXLVAL *error, void *opaque);
typedef void (*OXL_HANDLE_CLEANER)(const OXLVAL *handle);
typedef int (*OXL_STACK_CALLBACK)(void *opaque);

/* The machine stack oxlRunWithStack() reserves when given a size of 0. */
#define OXL_DEFAULT_STACK_SIZE ((size_t)512 * 1024 * 1024)


/*=//// THE EXPORTED FUNCTIONS ////////////////////////////////////////////=*/

/* The entry guard: stops the program with "oxlStartup() not called before
 * API call" unless the interpreter is running. */
OXL_API void QZ_oxlEnterApi_internal(void);

/* Memory blocks whose lifetime follows the interpreter's rules: a block
 * made inside a rescue that fails is freed by that rescue. */
OXL_API void *QZ_oxlMalloc(size_t size);
OXL_API void *QZ_oxlRealloc(void *ptr, size_t new_size);
OXL_API void QZ_oxlFree(void *ptr);
/* Turns a block into a BINARY! handle of `size` bytes without copying;
 * needs a rescue (a size beyond the block's capacity fails). */
OXL_API OXLVAL *QZ_oxlRepossess(void *ptr, size_t size);

OXL_API void QZ_oxlStartup(void);
OXL_API void QZ_oxlShutdown(bool clean);
OXL_API int64_t QZ_oxlTick(void);

/* Runs callback(opaque) on a new thread whose machine stack has `size`
 * bytes (0: OXL_DEFAULT_STACK_SIZE), waits for it and returns its result.
 * The depth of recursion the interpreter allows follows the size of the
 * stack of the thread it runs on, so a host calls oxlStartup(), runs its
 * code and calls oxlShutdown() all inside the callback.  Only address
 * space is reserved: pages cost memory once the recursion reaches them.
 * When no such thread can be made (smaller sizes are tried down to 8 MiB)
 * the callback runs on the calling thread.  (A build under AddressSanitizer
 * grants at most 64 MiB: the sanitizer loses track of deeper stacks that a
 * failure unwinds.)  Needs no start-up. */
OXL_API int QZ_oxlRunWithStack(OXL_STACK_CALLBACK callback, void *opaque, size_t size);

/* Constructors.  oxlChar (above U+10FFFF or a surrogate), oxlSizedText and
 * oxlText (invalid UTF-8), the wide-text ones (a lone surrogate) fail. */
OXL_API OXLVAL *QZ_oxlVoid(void);
OXL_API OXLVAL *QZ_oxlBlank(void);
OXL_API OXLVAL *QZ_oxlLogic(bool logic);
OXL_API OXLVAL *QZ_oxlChar(uint32_t codepoint);
OXL_API OXLVAL *QZ_oxlInteger(int64_t i);
OXL_API OXLVAL *QZ_oxlDecimal(double d);
OXL_API OXLVAL *QZ_oxlSizedBinary(const void *bytes, size_t size);
OXL_API OXLVAL *QZ_oxlUninitializedBinary_internal(size_t size);
OXL_API unsigned char *QZ_oxlBinaryHead_internal(const OXLVAL *binary);
OXL_API unsigned char *QZ_oxlBinaryAt_internal(const OXLVAL *binary);
OXL_API size_t QZ_oxlBinarySizeAt_internal(const OXLVAL *binary);
OXL_API OXLVAL *QZ_oxlSizedText(const char *utf8, size_t size);
OXL_API OXLVAL *QZ_oxlText(const char *utf8);
OXL_API OXLVAL *QZ_oxlLengthedTextWide(const OXLWCHAR *wstr, unsigned int num_chars);
OXL_API OXLVAL *QZ_oxlTextWide(const OXLWCHAR *wstr);
OXL_API OXLVAL *QZ_oxlHandle(void *data, uintptr_t length, OXL_HANDLE_CLEANER cleaner);
OXL_API OXLVAL *QZ_oxlArgR(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API OXLVAL *QZ_oxlArg(unsigned char quotes, const void *p, va_list *vaptr);

/* Evaluation (every one can fail). */
OXL_API OXLVAL *QZ_oxlValue(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API OXLVAL *QZ_oxlQuote(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API void QZ_oxlElide(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API void QZ_oxlJumps(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API bool QZ_oxlDid(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API bool QZ_oxlNot(unsigned char quotes, const void *p, va_list *vaptr);

/* Extraction (every one can fail). */
OXL_API int64_t QZ_oxlUnbox(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API int64_t QZ_oxlUnboxInteger(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API double QZ_oxlUnboxDecimal(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API uint32_t QZ_oxlUnboxChar(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API void *QZ_oxlUnboxHandle(
    unsigned char quotes, size_t *size_out, const void *p, va_list *vaptr);
/* Copies at most buf_size bytes of the text into buf and writes a zero
 * byte after them, so buf must have room for buf_size + 1 bytes; a copy
 * that would end inside a character stops before it.  Returns the size in
 * bytes of the whole text.  With a null buf (and buf_size 0) it measures. */
OXL_API size_t QZ_oxlSpellInto(
    unsigned char quotes, char *buf, size_t buf_size,
    const void *p, va_list *vaptr);
OXL_API char *QZ_oxlSpell(unsigned char quotes, const void *p, va_list *vaptr);
/* As oxlSpellInto in UTF-16 units, one unit per character: buf needs
 * buf_size + 1 units, and a character above U+FFFF among those stored
 * fails.  Returns the number of characters of the whole text. */
OXL_API unsigned int QZ_oxlSpellIntoWide(
    unsigned char quotes, OXLWCHAR *buf, unsigned int buf_size,
    const void *p, va_list *vaptr);
OXL_API OXLWCHAR *QZ_oxlSpellWide(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API size_t QZ_oxlBytesInto(
    unsigned char quotes, unsigned char *buf, size_t buf_size,
    const void *p, va_list *vaptr);
OXL_API unsigned char *QZ_oxlBytes(
    unsigned char quotes, size_t *size_out, const void *p, va_list *vaptr);

/* Rescue and halt.  oxlHalt() only stores to two lock-free atomics: it may
 * be called from another thread or from a signal handler. */
OXL_API OXLVAL *QZ_oxlRescue(OXL_RESCUE_CALLBACK callback, void *opaque);
OXL_API OXLVAL *QZ_oxlRescueWith(
    OXL_RESCUE_CALLBACK callback, OXL_RESCUE_HANDLER handler, void *opaque);
OXL_API void QZ_oxlHalt(void);

/* Instructions and handle lifetime. */
OXL_API const void *QZ_oxlQUOTING(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API const void *QZ_oxlUNQUOTING(unsigned char quotes, const void *p, va_list *vaptr);
OXL_API const void *QZ_oxlRELEASING(OXLVAL *v);
OXL_API OXLVAL *QZ_oxlManage(OXLVAL *v);
OXL_API void QZ_oxlUnmanage(void *p);
OXL_API void QZ_oxlRelease(const OXLVAL *v);

/* Compression with the zlib envelope (both can fail). */
OXL_API void *QZ_oxlZdeflateAlloc(size_t *size_out, const void *input, size_t in_size);
OXL_API void *QZ_oxlZinflateAlloc(
    size_t *size_out, const void *input, size_t in_size, int max);

/* An ERROR! handle for an operating-system error code (0: errno). */
OXL_API OXLVAL *QZ_oxlError_OS(int errnum);


/*=//// THE CALL FORMS ////////////////////////////////////////////////////=*/

static inline void *oxlMalloc(size_t size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlMalloc(size); }
static inline void *oxlRealloc(void *ptr, size_t new_size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlRealloc(ptr, new_size); }
static inline void oxlFree(void *ptr)
    { QZ_oxlEnterApi_internal(); QZ_oxlFree(ptr); }
static inline OXLVAL *oxlRepossess(void *ptr, size_t size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlRepossess(ptr, size); }

static inline int oxlRunWithStack(OXL_STACK_CALLBACK callback, void *opaque, size_t size)
    { return QZ_oxlRunWithStack(callback, opaque, size); }
static inline void oxlStartup(void) { QZ_oxlStartup(); }
static inline void oxlShutdown(bool clean)
    { QZ_oxlEnterApi_internal(); QZ_oxlShutdown(clean); }
static inline int64_t oxlTick(void)
    { QZ_oxlEnterApi_internal(); return QZ_oxlTick(); }

static inline OXLVAL *oxlVoid(void)
    { QZ_oxlEnterApi_internal(); return QZ_oxlVoid(); }
static inline OXLVAL *oxlBlank(void)
    { QZ_oxlEnterApi_internal(); return QZ_oxlBlank(); }
static inline OXLVAL *oxlLogic(bool logic)
    { QZ_oxlEnterApi_internal(); return QZ_oxlLogic(logic); }
static inline OXLVAL *oxlChar(uint32_t codepoint)
    { QZ_oxlEnterApi_internal(); return QZ_oxlChar(codepoint); }
static inline OXLVAL *oxlInteger(int64_t i)
    { QZ_oxlEnterApi_internal(); return QZ_oxlInteger(i); }
static inline OXLVAL *oxlDecimal(double d)
    { QZ_oxlEnterApi_internal(); return QZ_oxlDecimal(d); }
static inline OXLVAL *oxlSizedBinary(const void *bytes, size_t size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlSizedBinary(bytes, size); }
static inline OXLVAL *oxlUninitializedBinary_internal(size_t size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlUninitializedBinary_internal(size); }
static inline unsigned char *oxlBinaryHead_internal(const OXLVAL *binary)
    { QZ_oxlEnterApi_internal(); return QZ_oxlBinaryHead_internal(binary); }
static inline unsigned char *oxlBinaryAt_internal(const OXLVAL *binary)
    { QZ_oxlEnterApi_internal(); return QZ_oxlBinaryAt_internal(binary); }
static inline size_t oxlBinarySizeAt_internal(const OXLVAL *binary)
    { QZ_oxlEnterApi_internal(); return QZ_oxlBinarySizeAt_internal(binary); }
static inline OXLVAL *oxlSizedText(const char *utf8, size_t size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlSizedText(utf8, size); }
static inline OXLVAL *oxlText(const char *utf8)
    { QZ_oxlEnterApi_internal(); return QZ_oxlText(utf8); }
static inline OXLVAL *oxlLengthedTextWide(const OXLWCHAR *wstr, unsigned int num_chars)
    { QZ_oxlEnterApi_internal(); return QZ_oxlLengthedTextWide(wstr, num_chars); }
static inline OXLVAL *oxlTextWide(const OXLWCHAR *wstr)
    { QZ_oxlEnterApi_internal(); return QZ_oxlTextWide(wstr); }
static inline OXLVAL *oxlHandle(void *data, uintptr_t length, OXL_HANDLE_CLEANER cleaner)
    { QZ_oxlEnterApi_internal(); return QZ_oxlHandle(data, length, cleaner); }
static inline OXLVAL *oxlError_OS(int errnum)
    { QZ_oxlEnterApi_internal(); return QZ_oxlError_OS(errnum); }

static inline const void *oxlR(OXLVAL *v)
    { QZ_oxlEnterApi_internal(); return QZ_oxlRELEASING(v); }
static inline OXLVAL *oxlManage(OXLVAL *v)
    { QZ_oxlEnterApi_internal(); return QZ_oxlManage(v); }
static inline void oxlUnmanage(void *p)
    { QZ_oxlEnterApi_internal(); QZ_oxlUnmanage(p); }
static inline void oxlRelease(const OXLVAL *v)
    { QZ_oxlEnterApi_internal(); QZ_oxlRelease(v); }

static inline OXLVAL *oxlRescue(OXL_RESCUE_CALLBACK callback, void *opaque)
    { QZ_oxlEnterApi_internal(); return QZ_oxlRescue(callback, opaque); }
static inline OXLVAL *oxlRescueWith(
    OXL_RESCUE_CALLBACK callback, OXL_RESCUE_HANDLER handler, void *opaque)
    { QZ_oxlEnterApi_internal(); return QZ_oxlRescueWith(callback, handler, opaque); }
/* No entry guard: safe from any thread and from a signal handler. */
static inline void oxlHalt(void) { QZ_oxlHalt(); }

static inline void *oxlZdeflateAlloc(size_t *size_out, const void *input, size_t in_size)
    { QZ_oxlEnterApi_internal(); return QZ_oxlZdeflateAlloc(size_out, input, in_size); }
static inline void *oxlZinflateAlloc(
    size_t *size_out, const void *input, size_t in_size, int max)
    { QZ_oxlEnterApi_internal(); return QZ_oxlZinflateAlloc(size_out, input, in_size, max); }

/* The variadic forms: a plain form (quote level 0) and a Q form (every
 * spliced value taken literally).  Each list ends with oxlEND. */

static inline OXLVAL *oxlValue(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlValue(0, p, &va); va_end(va); return r;
}
static inline OXLVAL *oxlValueQ(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlValue(1, p, &va); va_end(va); return r;
}
static inline OXLVAL *oxlQuote(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlQuote(0, p, &va); va_end(va); return r;
}
static inline OXLVAL *oxlQuoteQ(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlQuote(1, p, &va); va_end(va); return r;
}
static inline void oxlElide(const void *p, ...) {
    va_list va; QZ_oxlEnterApi_internal();
    va_start(va, p); QZ_oxlElide(0, p, &va); va_end(va);
}
static inline void oxlElideQ(const void *p, ...) {
    va_list va; QZ_oxlEnterApi_internal();
    va_start(va, p); QZ_oxlElide(1, p, &va); va_end(va);
}
static inline void oxlJumps(const void *p, ...) {
    va_list va; QZ_oxlEnterApi_internal();
    va_start(va, p); QZ_oxlJumps(0, p, &va); va_end(va);
}
static inline void oxlJumpsQ(const void *p, ...) {
    va_list va; QZ_oxlEnterApi_internal();
    va_start(va, p); QZ_oxlJumps(1, p, &va); va_end(va);
}
static inline bool oxlDid(const void *p, ...) {
    va_list va; bool r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlDid(0, p, &va); va_end(va); return r;
}
static inline bool oxlDidQ(const void *p, ...) {
    va_list va; bool r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlDid(1, p, &va); va_end(va); return r;
}
static inline bool oxlNot(const void *p, ...) {
    va_list va; bool r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlNot(0, p, &va); va_end(va); return r;
}
static inline bool oxlNotQ(const void *p, ...) {
    va_list va; bool r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlNot(1, p, &va); va_end(va); return r;
}
static inline int64_t oxlUnbox(const void *p, ...) {
    va_list va; int64_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnbox(0, p, &va); va_end(va); return r;
}
static inline int64_t oxlUnboxQ(const void *p, ...) {
    va_list va; int64_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnbox(1, p, &va); va_end(va); return r;
}
static inline int64_t oxlUnboxInteger(const void *p, ...) {
    va_list va; int64_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxInteger(0, p, &va); va_end(va); return r;
}
static inline int64_t oxlUnboxIntegerQ(const void *p, ...) {
    va_list va; int64_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxInteger(1, p, &va); va_end(va); return r;
}
static inline double oxlUnboxDecimal(const void *p, ...) {
    va_list va; double r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxDecimal(0, p, &va); va_end(va); return r;
}
static inline double oxlUnboxDecimalQ(const void *p, ...) {
    va_list va; double r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxDecimal(1, p, &va); va_end(va); return r;
}
static inline uint32_t oxlUnboxChar(const void *p, ...) {
    va_list va; uint32_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxChar(0, p, &va); va_end(va); return r;
}
static inline uint32_t oxlUnboxCharQ(const void *p, ...) {
    va_list va; uint32_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxChar(1, p, &va); va_end(va); return r;
}
static inline void *oxlUnboxHandle(size_t *size_out, const void *p, ...) {
    va_list va; void *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxHandle(0, size_out, p, &va); va_end(va); return r;
}
static inline void *oxlUnboxHandleQ(size_t *size_out, const void *p, ...) {
    va_list va; void *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUnboxHandle(1, size_out, p, &va); va_end(va); return r;
}
static inline size_t oxlSpellInto(char *buf, size_t buf_size, const void *p, ...) {
    va_list va; size_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellInto(0, buf, buf_size, p, &va); va_end(va); return r;
}
static inline size_t oxlSpellIntoQ(char *buf, size_t buf_size, const void *p, ...) {
    va_list va; size_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellInto(1, buf, buf_size, p, &va); va_end(va); return r;
}
static inline char *oxlSpell(const void *p, ...) {
    va_list va; char *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpell(0, p, &va); va_end(va); return r;
}
static inline char *oxlSpellQ(const void *p, ...) {
    va_list va; char *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpell(1, p, &va); va_end(va); return r;
}
static inline unsigned int oxlSpellIntoWide(
    OXLWCHAR *buf, unsigned int buf_size, const void *p, ...
){
    va_list va; unsigned int r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellIntoWide(0, buf, buf_size, p, &va); va_end(va); return r;
}
static inline unsigned int oxlSpellIntoWideQ(
    OXLWCHAR *buf, unsigned int buf_size, const void *p, ...
){
    va_list va; unsigned int r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellIntoWide(1, buf, buf_size, p, &va); va_end(va); return r;
}
static inline OXLWCHAR *oxlSpellWide(const void *p, ...) {
    va_list va; OXLWCHAR *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellWide(0, p, &va); va_end(va); return r;
}
static inline OXLWCHAR *oxlSpellWideQ(const void *p, ...) {
    va_list va; OXLWCHAR *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlSpellWide(1, p, &va); va_end(va); return r;
}
static inline size_t oxlBytesInto(unsigned char *buf, size_t buf_size, const void *p, ...) {
    va_list va; size_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlBytesInto(0, buf, buf_size, p, &va); va_end(va); return r;
}
static inline size_t oxlBytesIntoQ(unsigned char *buf, size_t buf_size, const void *p, ...) {
    va_list va; size_t r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlBytesInto(1, buf, buf_size, p, &va); va_end(va); return r;
}
static inline unsigned char *oxlBytes(size_t *size_out, const void *p, ...) {
    va_list va; unsigned char *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlBytes(0, size_out, p, &va); va_end(va); return r;
}
static inline unsigned char *oxlBytesQ(size_t *size_out, const void *p, ...) {
    va_list va; unsigned char *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlBytes(1, size_out, p, &va); va_end(va); return r;
}
static inline OXLVAL *oxlArgR(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlArgR(0, p, &va); va_end(va); return r;
}
static inline OXLVAL *oxlArg(const void *p, ...) {
    va_list va; OXLVAL *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlArg(0, p, &va); va_end(va); return r;
}
static inline const void *oxlQ(const void *p, ...) {
    va_list va; const void *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlQUOTING(0, p, &va); va_end(va); return r;
}
static inline const void *oxlU(const void *p, ...) {
    va_list va; const void *r; QZ_oxlEnterApi_internal();
    va_start(va, p); r = QZ_oxlUNQUOTING(0, p, &va); va_end(va); return r;
}

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif  /* OXLAN_H */
