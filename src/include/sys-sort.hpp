// The in-place sorting engine (f-sort.cpp): a three-way-partitioning
// quicksort over fixed-size records of raw bytes, with a comparator that
// receives the caller's context.  It allocates nothing, so a comparator
// may fail: the range is left partly sorted, every record still present
// exactly once.  The sort is not stable.

#pragma once

#include <cstddef>

// Negative when record a sorts before b, 0 when equal, positive after.
using Sort_Comparator = int (*)(void *context, const void *a, const void *b);

void Sort_Records_In_Place(
    void *base, size_t n, size_t size, void *context, Sort_Comparator cmp);

// The same sort, in the same order, of records compared by a signed 64-bit
// key at key_offset in each (descending when reverse), without a call per
// comparison.
void Sort_Records_By_Int64_Key(
    void *base, size_t n, size_t size, size_t key_offset, bool reverse);

// The address of the median of the three records.
char *Median_Of_Three(
    char *a, char *b, char *c, Sort_Comparator cmp, void *context);
