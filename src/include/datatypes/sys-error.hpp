// Error objects and the error catalog.
//
// An error is a context of kind ERROR!, a copy of the standard error object
// (system/standard/error) with one more variable for each argument its
// message template names.  Its fixed variables, after self: type (the
// category WORD!, or BLANK!), id (WORD! or BLANK!), message (the catalog's
// TEXT! or BLOCK! template, shared, or a TEXT! for a user error), near,
// where, file and line (BLANK! until the location is filled in), then arg1,
// arg2, arg3 as the template names them.
//
// Native code names errors by the symbol numbers of their category and id:
// `Error (SYM_SCRIPT, SYM_NO_VALUE, arg, oxlEND)`, or the generated
// constructor named after the id, `Error_No_Value_From_Cell (arg)`.  The
// builders return a managed error context; `fail` raises it.

#pragma once

#include <cstdarg>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-native.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-context.hpp"

#include "tmp-symbols.hpp"
#include "tmp-sysobj.hpp"
#include "tmp-errfuncs.hpp"

struct OXLFRM;
struct OXLSPEC;
struct OXLMOLD;


//=//// THE END MARKER OF ARGUMENT LISTS //////////////////////////////////=//

// Ends the argument list of Error() as it ends every variadic list of the
// embedding API: two bytes, a node byte with nothing else set and a zero
// kind byte, so it reads as END.
inline constexpr uint8_t Oxl_End_Marker[2] = {0x80, 0x00};

#ifndef oxlEND
    #define oxlEND (static_cast<const void *>(Oxl_End_Marker))
#endif


//=//// ERROR VARIABLES ///////////////////////////////////////////////////=//

// The number of fixed variables (self to line); arguments follow.
constexpr uint32_t ERR_FIXED_VARS = STD_ERROR_LINE;

inline OXLVAL *ERR_TYPE(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_TYPE)); }
inline OXLVAL *ERR_ID(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_ID)); }
inline OXLVAL *ERR_MESSAGE(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_MESSAGE)); }
inline OXLVAL *ERR_NEAR(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_NEAR)); }
inline OXLVAL *ERR_WHERE(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_WHERE)); }
inline OXLVAL *ERR_FILE(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_FILE)); }
inline OXLVAL *ERR_LINE(OXLCTX *e) { return KNOWN(CTX_VAR(e, STD_ERROR_LINE)); }

// Argument n (1 to 3) of an error whose template names it.
inline OXLVAL *ERR_ARG(OXLCTX *e, uint32_t n) {
    OXL_ASSERT(n >= 1 and n <= 3 and ERR_FIXED_VARS + n <= CTX_LEN(e));
    return KNOWN(CTX_VAR(e, ERR_FIXED_VARS + n));
}

// The symbol numbers of an error's category and id words (0 for BLANK!,
// or for a word that is not a boot word).
uint16_t Error_Category_Sym(OXLCTX *e);
uint16_t Error_Id_Sym(OXLCTX *e);


//=//// THE CATALOG AND THE STANDARD ERROR ////////////////////////////////=//

// The catalog of Startup_Errors (start-up also stores it in
// system/catalog/errors), and the context of system/standard/error, the
// root every error is copied from (start-up sets it once the system object
// exists).  Both live as long as the system object that holds them.
extern OXLCTX *PG_Error_Catalog;
extern OXLCTX *PG_Standard_Error;

// Reads K7_PROBE_FAILURES, then builds the catalog object from the boot
// block's errors section (a BLOCK! cell): one variable per category, each
// an object of the category's ids and their templates.
OXLCTX *Startup_Errors(const OXLVAL *boot_errors);

// Forgets the catalog and the standard error (shut-down).
void Shutdown_Errors(void);

// The template of a catalog id (any category), matched by canon; null when
// no category has it.
OXLVAL *Find_Error_For_Sym(int id_sym);


//=//// BUILDING ERRORS ///////////////////////////////////////////////////=//

// The arguments after the symbols are pointers to argument cells, ended by
// oxlEND.  With both symbols 0 the error has no category and id, and the
// first argument is its message.
OXLCTX *Error(int cat_sym, int id_sym, ...);
OXLCTX *Make_Error_Managed_Core(int cat_sym, int id_sym, va_list *vaptr);

// An error with BLANK! type and id whose message is a TEXT! of the UTF-8.
OXLCTX *Error_User(const char *utf8);

// out becomes a managed TEXT! of the UTF-8 bytes, for a message or an
// argument; invalid UTF-8 fails with bad-utf8, a zero byte with
// illegal-zero-byte.
OXLVAL *Init_Error_Text(RELVAL *out, const uint8_t *utf8, size_t size);


//=//// THE BUILDERS OF PARTICULAR CASES //////////////////////////////////=//

// Those that take a frame read its label, phase and arguments: they need
// the frame record of the evaluator.
OXLCTX *Error_Arg_Type(OXLFRM *f, const RELVAL *param, Oxl_Kind actual);
OXLCTX *Error_Not_Varargs(OXLFRM *f, const RELVAL *param, Oxl_Kind actual);
OXLCTX *Error_Invalid_Arg(OXLFRM *f, const RELVAL *param);
OXLCTX *Error_No_Arg(OXLFRM *f, const RELVAL *param);
OXLCTX *Error_Bad_Return_Type(OXLFRM *f, Oxl_Kind kind);
OXLCTX *Error_No_Catch_For_Throw(OXLVAL *label);

OXLCTX *Error_Non_Logic_Refinement(const RELVAL *param, const RELVAL *arg);
OXLCTX *Error_Bad_Func_Def(const RELVAL *spec, const RELVAL *body);
OXLCTX *Error_Bad_Func_Def_Core(const RELVAL *item, OXLSPEC *specifier);
OXLCTX *Error_Bad_Make(Oxl_Kind kind, const RELVAL *spec);
[[noreturn]] void Error_Bad_Make_Parent(Oxl_Kind kind, const RELVAL *parent);
OXLCTX *Error_Bad_Value(const RELVAL *value);
OXLCTX *Error_Bad_Value_Core(const RELVAL *value, OXLSPEC *specifier);
OXLCTX *Error_Cannot_Reflect(Oxl_Kind kind, const RELVAL *property);
OXLCTX *Error_Invalid_Type(Oxl_Kind kind);
OXLCTX *Error_Math_Args(Oxl_Kind kind, const RELVAL *verb);
OXLCTX *Error_Unexpected_Type(Oxl_Kind expected, Oxl_Kind actual);
OXLCTX *Error_Need_Non_End_Core(const RELVAL *target, OXLSPEC *specifier);
OXLCTX *Error_Need_Non_Null_Core(const RELVAL *target, OXLSPEC *specifier);
OXLCTX *Error_Need_Non_Void_Core(const RELVAL *target, OXLSPEC *specifier);
OXLCTX *Error_No_Value(const RELVAL *target);
OXLCTX *Error_No_Value_Core(const RELVAL *target, OXLSPEC *specifier);
OXLCTX *Error_No_Relative_Core(const RELVAL *any_word);
OXLCTX *Error_Protected_Key(const RELVAL *key);
OXLCTX *Error_No_Memory(uint32_t bytes);
OXLCTX *Error_Out_Of_Range(const RELVAL *arg);
OXLCTX *Error_On_Port(int id_sym, const RELVAL *port, int32_t os_code);

// Internal illegal-cr: arg1 is a TEXT! of up to 41 codepoints before the CR
// at `cr` (never before `start`) and the CR itself.
OXLCTX *Error_Illegal_Cr(const uint8_t *cr, const uint8_t *start);


//=//// THE HOOKS OF ERROR! ///////////////////////////////////////////////=//

OXL_R MAKE_Error(OXLVAL *out, Oxl_Kind kind, const OXLVAL *opt_parent,
                 const OXLVAL *arg);
OXL_R TO_Error(OXLVAL *out, Oxl_Kind kind, const OXLVAL *arg);
void MF_Error(OXLMOLD *mo, const RELVAL *v, bool form);
