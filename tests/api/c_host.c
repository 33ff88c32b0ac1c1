/*
 * A host program written in C: it includes the public header, compiled as
 * C with -fexceptions, and links the interpreter library.
 *
 *   c_host guard   calls the API before start-up, which must stop the
 *                  program with the entry guard's message
 *   c_host run     starts the interpreter, makes, evaluates and extracts
 *                  values (source text and spliced values in one call),
 *                  passes a memory block in and out, rescues failures
 *                  (one raised several C frames below the rescue's
 *                  callback), and shuts down; exit status 0 when every
 *                  check held
 *   c_host deep    runs the interpreter on a thread with a large stack
 *                  (oxlRunWithStack), where a recursion far deeper than the
 *                  main thread's stack would hold runs to its end
 */

#include <stdio.h>
#include <string.h>

#include "oxlan.h"

static int failures = 0;

#define CHECK(cond) \
    do { if (!(cond)) { printf("FAILED: %s (line %d)\n", #cond, __LINE__); ++failures; } } while (0)

/* The mold of the value, as a C string compared with the expected one. */
static int Molds_As(OXLVAL *v, const char *expected)
{
    char *molded = oxlSpell("mold", v, oxlEND);
    int same = molded != NULL && strcmp(molded, expected) == 0;
    if (!same)
        printf("molded: %s, expected: %s\n", molded ? molded : "(null)", expected);
    oxlFree(molded);
    return same;
}

/* A field of an error, named as source text ("'id", "'message" ...),
 * formed. */
static int Error_Field_Is(OXLVAL *error, const char *field, const char *expected)
{
    char *text = oxlSpell("form pick", error, field, oxlEND);
    int same = text != NULL && strcmp(text, expected) == 0;
    if (!same)
        printf("%s: %s, expected: %s\n", field, text ? text : "(null)", expected);
    oxlFree(text);
    return same;
}

static OXLVAL *Unbox_Text(void *opaque)
{
    return oxlText((const char *)opaque);
}

static int wrong_kind_went_on = 0;

static OXLVAL *Wrong_Kind(void *opaque)
{
    (void)opaque;
    OXLVAL *t = oxlText("not a number");
    oxlUnboxInteger(oxlR(t), oxlEND);  /* fails */
    wrong_kind_went_on = 1;
    return NULL;
}

/* A failure several C frames below the rescue's callback: it unwinds
 * through each of them (running the cleanups of their variables, which
 * needs -fexceptions) and none of them goes on past the failing call. */

static int cleanups_run = 0;
static int frames_entered = 0;
static int frames_went_on = 0;

static void Count_Cleanup(int *unused)
{
    (void)unused;
    ++cleanups_run;
}

static void Fail_At_Depth(int depth)
{
    __attribute__((cleanup(Count_Cleanup))) int guard = depth;
    (void)guard;
    ++frames_entered;
    if (depth == 0)
        oxlElide("fail {raised below three C frames}", oxlEND);
    else
        Fail_At_Depth(depth - 1);
    ++frames_went_on;
}

static OXLVAL *Deep_Failure(void *opaque)
{
    Fail_At_Depth(*(int *)opaque);
    return oxlInteger(0);
}

static int Run(void)
{
    oxlStartup();

    OXLVAL *i = oxlInteger(1020);
    CHECK(oxlUnboxInteger(i, oxlEND) == 1020);

    /* Source text and a spliced value in one call. */
    OXLVAL *pair = oxlValue("[", i, "2]", oxlEND);
    CHECK(pair != NULL && Molds_As(pair, "[1020 2]"));
    oxlRelease(pair);

    OXLVAL *t = oxlRescue(&Unbox_Text, (void *)"from C");
    char *spelled = oxlSpell(t, oxlEND);
    CHECK(spelled != NULL && strcmp(spelled, "from C") == 0);
    oxlFree(spelled);
    oxlRelease(t);

    unsigned char *block = (unsigned char *)oxlMalloc(3);
    memcpy(block, "abc", 3);
    OXLVAL *bin = oxlRepossess(block, 3);
    size_t size = 0;
    unsigned char *back = oxlBytes(&size, bin, oxlEND);
    CHECK(size == 3 && memcmp(back, "abc", 4) == 0);
    oxlFree(back);
    oxlRelease(bin);

    CHECK(oxlUnboxIntegerQ(oxlR(i), oxlEND) == 1020);  /* releases i */

    /* The failure comes back as the ERROR! it raised. */
    OXLVAL *error = oxlRescue(&Wrong_Kind, NULL);
    CHECK(error != NULL && oxlDid("error?", error, oxlEND));
    CHECK(error != NULL
          && Error_Field_Is(error, "'message", "oxlUnboxInteger() called on non-INTEGER!"));
    CHECK(!wrong_kind_went_on);
    oxlRelease(error);

    int depth = 3;
    error = oxlRescue(&Deep_Failure, &depth);
    CHECK(error != NULL && oxlDid("error?", error, oxlEND));
    CHECK(error != NULL && Error_Field_Is(error, "'message", "raised below three C frames"));
    CHECK(frames_entered == 4 && cleanups_run == 4 && frames_went_on == 0);
    oxlRelease(error);

    /* The interpreter is whole after both. */
    CHECK(oxlUnboxInteger("add 1", oxlR(oxlInteger(1020)), oxlEND) == 1021);

    oxlHalt();
    oxlShutdown(true);
    return failures == 0 ? 0 : 1;
}

static OXLVAL *Recurse(void *opaque)
{
    (void)opaque;
    return oxlValue(
        "f: func [n] [either n = 0 [0] [f n - 1]]",
        "f 15000", oxlEND);
}

static int Deep(void *opaque)
{
    (void)opaque;
    oxlStartup();

    OXLVAL *result = oxlRescue(&Recurse, NULL);
    CHECK(result != NULL && oxlDid("integer?", oxlQ(result, oxlEND), oxlEND));
    CHECK(result != NULL && oxlUnboxInteger(result, oxlEND) == 0);
    if (result != NULL)
        oxlRelease(result);

    oxlShutdown(true);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "guard") == 0) {
        oxlHalt();  /* needs no start-up: two atomic stores */
        oxlInteger(1);
        printf("FAILED: the entry guard let a call through\n");
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "run") == 0)
        return Run();
    if (argc == 2 && strcmp(argv[1], "deep") == 0)
        return oxlRunWithStack(&Deep, NULL, 0);
    printf("usage: c_host guard|run|deep\n");
    return 2;
}
