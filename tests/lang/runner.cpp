// The runner of the language tables: a host of the interpreter that boots it
// through the embedding API, reads table files and runs every case in them.
//
//   oxl-lang-runner [--stack-mib N] FILE...
//
// The interpreter runs on a thread of its own whose machine stack has the
// size the program gives its interpreter, or N MiB (the tables that reach
// the stack limit on purpose take a smaller one, so they reach it sooner).
//
// A table file is source text of the language: an optional script header
// (the word OXLAN and a block), then cases, each a BLOCK! of code followed
// by what it must give:
//
//   [add 1 2]                    3
//   [x: 10 x]                    10
//   [make object! [a: 1]]        molds "make object! [a: 1]"
//   [pick [] 1]                  null
//   [divide 1 0]                 error Math/zero-divide
//   [do make error! "boom"]      error "boom"
//   [add 1]                      error Script/no-arg "add is missing its value2 argument"
//
// The expectation is one of:
//   VALUE               any single value, taken literally (never evaluated):
//                       the result's mold must be the mold of VALUE
//   molds TEXT          the result's mold must be TEXT (for values that have
//                       no literal form: objects, maps, errors ...)
//   null                the result must be null
//   error PATH [TEXT]   the code must fail with the error of category and id
//   error TEXT          PATH (Category/id, compared without regard to case),
//                       and/or whose message, with its arguments filled in,
//                       is TEXT
// To expect a WORD! that is one of the marker words (molds, null, error),
// write molds "null" and so on.
//
// Molds are compared with every line break and the white space around it
// read as one space, and with no space just inside brackets and
// parentheses, so a case may write its expected value on one line even when
// the result's mold spans several.
//
// The whole file is scanned as one block through the API, so its words are
// bound as the console binds what the user types: into the user context,
// where a word that lib has starts as a copy of lib's value.  Variables a
// case sets stay set for the cases after it in the same file.  Each case
// runs as DO of its block under its own rescue: a failing case is reported
// (file, line, code, what was expected and what came) and the others still
// run.  The exit status is 0 when every case of every file held, 1
// otherwise; a file that cannot be read or scanned counts as failed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "oxlan.h"

#include "sys-api.hpp"
#include "sys-mold.hpp"
#include "sys-node.hpp"
#include "sys-stack.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-context.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-word.hpp"

namespace {

std::string Text_Of(const OXLSTR *s)
{
    return std::string(reinterpret_cast<const char *>(STR_HEAD(s)), STR_SIZE(s));
}

// The mold (or form) of a value, as the shared mold buffer makes it.
std::string Mold_Text(const RELVAL *v, bool form = false)
{
    OXLSTR *s = Copy_Mold_Or_Form_Value(v, 0, form);
    std::string text = Text_Of(s);
    if (not IS_SER_MANAGED(s))
        Free_Unmanaged_Series(s);
    return text;
}

// Runs the step under a rescue: gives false (and the error's description in
// *failure) when it failed.
std::string Describe_Error(OXLCTX *e);
bool Rescued(const std::function<void()> &step, std::string *failure);

bool Rescued(const std::function<void()> &step, std::string *failure)
{
    OXLVAL *e = oxlRescue(
        [](void *p) -> OXLVAL * {
            (*static_cast<const std::function<void()> *>(p))();
            return nullptr;
        },
        const_cast<std::function<void()> *>(&step));
    if (e == nullptr)
        return true;
    *failure = Describe_Error(VAL_CONTEXT(e));
    oxlRelease(e);
    return false;
}

// The mold, or "(cannot be molded: ...)" for a value that has none.
std::string Safe_Mold(const RELVAL *v, bool form = false)
{
    std::string text, failure;
    if (Rescued([&] { text = Mold_Text(v, form); }, &failure))
        return text;
    return "(cannot be molded: " + failure + ")";
}

bool Is_Space(char c)
{
    return c == ' ' or c == '\t' or c == '\r' or c == '\n';
}

// Line breaks (with the white space around them) as one space, none just
// inside brackets and parentheses, none at either end.
std::string Normalize(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ) {
        if (Is_Space(in[i])) {
            size_t j = i;
            bool has_break = false;
            while (j < in.size() and Is_Space(in[j])) {
                if (in[j] == '\n' or in[j] == '\r')
                    has_break = true;
                ++j;
            }
            if (has_break)
                out += ' ';
            else
                out.append(in, i, j - i);
            i = j;
            continue;
        }
        out += in[i++];
    }
    std::string tight;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (c == ' ' and i + 1 < out.size() and (out[i + 1] == ']' or out[i + 1] == ')'))
            continue;
        if (c == ' ' and not tight.empty() and (tight.back() == '[' or tight.back() == '('))
            continue;
        tight += c;
    }
    size_t b = tight.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    size_t e = tight.find_last_not_of(' ');
    return tight.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' and c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Word_Or_Blank(const RELVAL *v)
{
    if (ANY_WORD_KIND(CELL_KIND(v)))
        return Text_Of(VAL_WORD_SPELLING(v));
    return "_";
}

// Category/id of an error ("_/_" for one made from a message alone).
std::string Error_Path(OXLCTX *e)
{
    return Word_Or_Blank(ERR_TYPE(e)) + "/" + Word_Or_Blank(ERR_ID(e));
}

// The message of an error with its arguments filled in.
std::string Error_Message(OXLCTX *e)
{
    const OXLVAL *message = ERR_MESSAGE(e);
    DECLARE_MOLD (mo);
    Push_Mold(mo);
    if (KIND_BYTE(message) == OXL_BLOCK)
        Form_Array_At(mo, Cell_Array(message), VAL_INDEX(message), e);
    else if (KIND_BYTE(message) == OXL_TEXT)
        Form_Value(mo, message);
    OXLSTR *s = Pop_Molded_String(mo);
    std::string text = Text_Of(s);
    if (not IS_SER_MANAGED(s))
        Free_Unmanaged_Series(s);
    return text;
}

// The message, or a note that it cannot be formed.
std::string Safe_Error_Message(OXLCTX *e)
{
    std::string text, failure;
    if (Rescued([&] { text = Error_Message(e); }, &failure))
        return text;
    return "(message cannot be formed)";
}

std::string Describe_Error(OXLCTX *e)
{
    return "error " + Error_Path(e) + " \"" + Safe_Error_Message(e) + "\"";
}

bool Is_Word_Named(const RELVAL *v, const char *name)
{
    return CELL_KIND(v) == OXL_WORD and Lower(Text_Of(VAL_WORD_SPELLING(v))) == name;
}


//=//// ONE CASE //////////////////////////////////////////////////////////=//

struct Case_Run {
    const RELVAL *code;     // the case's BLOCK!, in the table
    bool evaluated;         // DO of the code returned
    bool is_null;
    std::string shown;      // the result's mold
};

// DO of the case's block; the result is molded while its handle lives.
OXLVAL *Run_Case(void *opaque)
{
    auto *run = static_cast<Case_Run *>(opaque);
    OXLVAL *code = Copy_Cell_Value(Alloc_Api_Handle(), run->code);
    OXLVAL *result = oxlValue("do", oxlR(code), oxlEND);
    run->evaluated = true;
    if (result == nullptr) {
        run->is_null = true;
        return nullptr;
    }
    run->shown = Mold_Text(result);
    oxlRelease(result);
    return nullptr;
}

struct Table_Stats {
    int cases = 0;
    int failed = 0;
};

void Report(const char *file, const RELVAL *code, const std::string &expected,
            const std::string &got, Table_Stats *stats)
{
    ++stats->failed;
    OXLARR *a = Cell_Array(code);
    unsigned line = Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
        ? static_cast<unsigned>(MISC(a).line) : 0;
    std::string source = Safe_Mold(code);
    printf("%s:%u: %s\n    expected: %s\n    got:      %s\n",
           file, line, Normalize(source).c_str(), expected.c_str(), got.c_str());
}

// Runs one case; `at` is its code block, and the expectation follows it.
// Gives the index after the case's last item.
uint32_t Run_One(const char *file, const OXLARR *table, uint32_t at, Table_Stats *stats)
{
    const RELVAL *code = ARR_AT(table, at);
    uint32_t len = ARR_LEN(table);
    ++stats->cases;

    if (at + 1 >= len) {
        Report(file, code, "an expectation after the code", "the end of the table", stats);
        return len;
    }

    // Read the expectation.
    const RELVAL *marker = ARR_AT(table, at + 1);
    uint32_t next = at + 2;
    enum { MOLD, MOLDS, NULLED, ERROR } kind = MOLD;
    std::string want_path, want_message, want_mold;
    bool has_path = false, has_message = false;

    if (Is_Word_Named(marker, "null"))
        kind = NULLED;
    else if (Is_Word_Named(marker, "molds")) {
        kind = MOLDS;
        if (next >= len or CELL_KIND(ARR_AT(table, next)) != OXL_TEXT) {
            Report(file, code, "molds followed by a TEXT!", "something else", stats);
            return next;
        }
        want_mold = Safe_Mold(ARR_AT(table, next), true);
        ++next;
    }
    else if (Is_Word_Named(marker, "error")) {
        kind = ERROR;
        if (next < len and CELL_KIND(ARR_AT(table, next)) == OXL_PATH) {
            has_path = true;
            want_path = Safe_Mold(ARR_AT(table, next));
            ++next;
        }
        if (next < len and CELL_KIND(ARR_AT(table, next)) == OXL_TEXT) {
            has_message = true;
            want_message = Safe_Mold(ARR_AT(table, next), true);
            ++next;
        }
        if (not has_path and not has_message) {
            Report(file, code, "error followed by Category/id and/or a message TEXT!",
                   "neither", stats);
            return next;
        }
    }
    else
        want_mold = Safe_Mold(marker);

    std::string expected;
    switch (kind) {
      case MOLD: expected = want_mold; break;
      case MOLDS: expected = "molds \"" + want_mold + "\""; break;
      case NULLED: expected = "null"; break;
      case ERROR:
        expected = "error";
        if (has_path)
            expected += " " + want_path;
        if (has_message)
            expected += " \"" + want_message + "\"";
        break;
    }

    Case_Run run{code, false, false, {}};
    uint32_t dsp = DSP;
    OXLVAL *error = oxlRescue(&Run_Case, &run);

    if (DSP != dsp) {
        Report(file, code, expected,
               "the data stack left at " + std::to_string(DSP) + " (was "
               + std::to_string(dsp) + ")", stats);
        if (error)
            oxlRelease(error);
        return next;
    }

    if (error != nullptr) {
        OXLCTX *e = VAL_CONTEXT(error);
        std::string got = run.evaluated
            ? "the result cannot be molded: " + Describe_Error(e)
            : Describe_Error(e);
        bool ok = kind == ERROR and not run.evaluated
            and (not has_path or Lower(Error_Path(e)) == Lower(want_path))
            and (not has_message or Safe_Error_Message(e) == want_message);
        if (not ok)
            Report(file, code, expected, got, stats);
        oxlRelease(error);
        return next;
    }

    std::string got = run.is_null ? "null" : run.shown;
    bool ok = false;
    switch (kind) {
      case MOLD:
      case MOLDS:
        ok = not run.is_null and Normalize(run.shown) == Normalize(want_mold);
        break;
      case NULLED:
        ok = run.is_null;
        break;
      case ERROR:
        ok = false;
        break;
    }
    if (not ok)
        Report(file, code, expected, got, stats);
    return next;
}


//=//// ONE FILE //////////////////////////////////////////////////////////=//

struct Load_Call {
    const std::string *text;
    OXLVAL *table;
};

// The file's text in brackets, scanned and bound through the API; the
// closing bracket is on a line of its own, out of a last line's comment.
OXLVAL *Load_Table(void *opaque)
{
    auto *call = static_cast<Load_Call *>(opaque);
    OXLVAL *table = oxlValue("[", call->text->c_str(), "\n]", oxlEND);
    oxlUnmanage(table);  // outlives this rescue's frame
    call->table = table;
    return nullptr;
}

bool Run_File(const char *file, Table_Stats *stats)
{
    std::ifstream in(file, std::ios::binary);
    if (not in) {
        printf("%s: cannot be read\n", file);
        return false;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    if (text.find('\0') != std::string::npos) {
        printf("%s: holds a NUL byte\n", file);
        return false;
    }

    Load_Call call{&text, nullptr};
    if (OXLVAL *e = oxlRescue(&Load_Table, &call)) {
        printf("%s: does not scan: %s\n", file, Describe_Error(VAL_CONTEXT(e)).c_str());
        oxlRelease(e);
        return false;
    }
    if (call.table == nullptr or CELL_KIND(call.table) != OXL_BLOCK) {
        printf("%s: did not load as a block\n", file);
        return false;
    }

    const OXLARR *table = Cell_Array(call.table);
    uint32_t at = VAL_INDEX(call.table);

    // An optional script header.
    if (at + 1 < ARR_LEN(table) and Is_Word_Named(ARR_AT(table, at), "oxlan")
        and CELL_KIND(ARR_AT(table, at + 1)) == OXL_BLOCK)
    {
        at += 2;
    }

    bool well_formed = true;
    while (at < ARR_LEN(table)) {
        const RELVAL *item = ARR_AT(table, at);
        if (CELL_KIND(item) != OXL_BLOCK) {
            std::string shown = Safe_Mold(item);
            printf("%s: a case must start with a BLOCK! of code, not %s\n",
                   file, shown.c_str());
            well_formed = false;
            break;
        }
        at = Run_One(file, table, at, stats);
    }

    oxlRelease(call.table);
    return well_formed;
}


//=//// THE RUN ///////////////////////////////////////////////////////////=//

struct Runner_Args {
    int argc;
    char **argv;
    int first_file;
};

// Boots the interpreter, runs every table and shuts it down; the exit
// status.
int Run_Tables(void *opaque)
{
    auto *args = static_cast<Runner_Args *>(opaque);

    oxlStartup();

    // As the host's start-up script does: the schemes, then every built-in
    // extension in table order, so that tables can use ports and files.
    std::string failure;
    if (not Rescued([] {
        oxlElide(
            "sys/init-schemes\n"
            "for-each c builtin-extensions [load-extension c]", oxlEND);
    }, &failure)) {
        printf("start-up failed: %s\n", failure.c_str());
        oxlShutdown(true);
        return 1;
    }

    bool all_ok = true;
    for (int i = args->first_file; i < args->argc; ++i) {
        Table_Stats stats;
        bool file_ok = Run_File(args->argv[i], &stats);
        printf("%s: %d cases, %d failed\n", args->argv[i], stats.cases, stats.failed);
        if (not file_ok or stats.failed != 0)
            all_ok = false;
    }

    oxlShutdown(true);
    if (PG_Mem_Usage != 0) {
        printf("after shut-down %lld bytes were not given back\n",
               static_cast<long long>(PG_Mem_Usage));
        all_ok = false;
    }
    return all_ok ? 0 : 1;
}

}  // namespace


// The tables run on a thread with the large stack the program itself runs
// its interpreter on, so deep recursion is tested as users meet it.
int main(int argc, char **argv)
{
    Runner_Args args{argc, argv, 1};
    size_t stack_size = 0;  // the program's default
    if (argc >= 3 and strcmp(argv[1], "--stack-mib") == 0) {
        char *end;
        long mib = strtol(argv[2], &end, 10);
        if (*end != '\0' or mib <= 0 or mib > 65536) {
            fprintf(stderr, "%s: --stack-mib needs a size in MiB, not %s\n", argv[0], argv[2]);
            return 2;
        }
        stack_size = static_cast<size_t>(mib) * 1024 * 1024;
        args.first_file = 3;
    }
    if (args.first_file >= argc) {
        fprintf(stderr, "usage: %s [--stack-mib N] TABLE-FILE...\n", argv[0]);
        return 2;
    }
    return oxlRunWithStack(&Run_Tables, &args, stack_size);
}
