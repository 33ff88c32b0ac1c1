// Where a frame stands, for the break-at-tick facility and for debugging:
// the value given, the value the frame's feed is at, and the rest of the
// feed.

#include <cstdio>

#include "sys-dump.hpp"
#include "sys-gc.hpp"
#include "sys-panic.hpp"
#include "sys-stubs.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-value.hpp"


void Dump_Frame_Location(const RELVAL *v, OXLFRM *f)
{
    Local_Cell dump;
    if (v != nullptr) {
        printf("Dump_Frame_Location() current\n");
        Derelativize_Cell(&dump, v, f->feed->specifier);
        Probe_Core_Debug(&dump, "dump", __FILE__, __LINE__);
    }

    if (Is_End_Cell(f->feed->value)) {
        printf("...then Dump_Frame_Location() is at end of array\n");
        fflush(stdout);
        return;
    }

    printf("Dump_Frame_Location() next\n");
    Derelativize_Cell(&dump, f->feed->value, f->feed->specifier);
    Probe_Core_Debug(&dump, "dump", __FILE__, __LINE__);

    printf("Dump_Frame_Location() rest\n");
    if (FRM_IS_VALIST(f))
        Reify_Va_To_Array_In_Frame(f, true);
    Init_Any_Series_At_Core(
        &dump, OXL_BLOCK, f->feed->array, f->feed->index,
        reinterpret_cast<OXLNOD *>(f->feed->specifier));
    Probe_Core_Debug(&dump, "dump", __FILE__, __LINE__);
    fflush(stdout);
}
