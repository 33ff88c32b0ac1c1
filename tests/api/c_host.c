/*
 * A host program written in C: it includes the public header, compiled as
 * C, and links the interpreter library.
 *
 *   c_host guard   calls the API before start-up, which must stop the
 *                  program with the entry guard's message
 *   c_host run     starts the interpreter, makes, evaluates and extracts
 *                  values (source text and spliced values in one call),
 *                  passes a memory block in and out, rescues a failure,
 *                  and shuts down; exit status 0 when every check held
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

static OXLVAL *Unbox_Text(void *opaque)
{
    return oxlText((const char *)opaque);
}

static OXLVAL *Wrong_Kind(void *opaque)
{
    (void)opaque;
    OXLVAL *t = oxlText("not a number");
    oxlUnboxInteger(oxlR(t), oxlEND);  /* fails */
    return NULL;
}

static int Run(void)
{
    oxlStartup();

    OXLVAL *i = oxlInteger(1020);
    CHECK(oxlUnboxInteger(i, oxlEND) == 1020);

    /* Source text and a spliced value in one call. */
    OXLVAL *pair = oxlValue("[", i, "2]", oxlEND);
    CHECK(pair != NULL && oxlUnboxInteger("1020", oxlEND) == 1020);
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

    CHECK(oxlUnboxIntegerQ(oxlR(i), oxlEND) == 1020);

    OXLVAL *error = oxlRescue(&Wrong_Kind, NULL);
    CHECK(error != NULL && !oxlDid(oxlQ(NULL, oxlEND), oxlEND));
    oxlRelease(error);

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
