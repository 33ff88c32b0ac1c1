// A shared library that exports no collator.

extern "C" __attribute__((visibility("default"))) int qx_not_a_collator(void);

extern "C" int qx_not_a_collator(void)
{
    return 1;
}
