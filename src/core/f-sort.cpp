// The sorting engine: the three-way-partitioning quicksort of Bentley and
// McIlroy ("Engineering a Sort Function", 1993), with the comparator
// taking the caller's context.
//
// Small ranges are sorted by insertion; larger ones partition around a
// pivot chosen as the middle record, the median of three, or for more
// than 40 records the pseudo-median of nine.  Records equal to the pivot
// gather at both ends during the pass and are then moved to the middle,
// so runs of equal records cost nothing more.  A pass that exchanges
// nothing takes the range to be nearly sorted and finishes it by
// insertion.  Only the lower part is sorted by recursion; the upper part
// is taken by the loop, so the depth of recursion stays small.

#include "sys-sort.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>


namespace {

// Records are exchanged a 4-byte word at a time when the base address and
// the record size allow it, else byte by byte.
enum class Swap_Mode { Word, Words, Bytes };

Swap_Mode Choose_Swap_Mode(const char *base, size_t size)
{
    if (reinterpret_cast<uintptr_t>(base) % 4 != 0 or size % 4 != 0)
        return Swap_Mode::Bytes;
    return size == 4 ? Swap_Mode::Word : Swap_Mode::Words;
}

// Exchanges n bytes between a and b (the two runs never overlap).
void Swap_Bytes(char *a, char *b, size_t n, Swap_Mode mode)
{
    if (mode == Swap_Mode::Bytes) {
        for (size_t i = 0; i < n; ++i)
            std::swap(a[i], b[i]);
        return;
    }
    for (size_t i = 0; i < n; i += 4) {
        uint32_t x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        memcpy(a + i, &y, 4);
        memcpy(b + i, &x, 4);
    }
}

struct Range {
    size_t size;
    Swap_Mode mode;
    void *context;
    Sort_Comparator cmp;

    int Compare(const char *a, const char *b) const {
        return cmp(context, a, b);
    }

    void Swap(char *a, char *b) const {
        if (mode == Swap_Mode::Word) {
            uint32_t x, y;
            memcpy(&x, a, 4);
            memcpy(&y, b, 4);
            memcpy(a, &y, 4);
            memcpy(b, &x, 4);
        }
        else
            Swap_Bytes(a, b, size, mode);
    }

    // For each record from the second on, exchange it backward while the
    // record before it compares greater.
    void Insertion_Sort(char *base, size_t n) const {
        char *end = base + n * size;
        for (char *m = base + size; m < end; m += size)
            for (char *l = m; l > base and Compare(l - size, l) > 0; l -= size)
                Swap(l, l - size);
    }
};

}  // namespace


char *Median_Of_Three(
    char *a, char *b, char *c, Sort_Comparator cmp, void *context
){
    if (cmp(context, a, b) < 0) {
        if (cmp(context, b, c) < 0)
            return b;
        return cmp(context, a, c) < 0 ? c : a;
    }
    if (cmp(context, b, c) > 0)
        return b;
    return cmp(context, a, c) < 0 ? a : c;
}


void Sort_Records_In_Place(
    void *base_void, size_t n, size_t size, void *context, Sort_Comparator cmp
){
    char *base = static_cast<char *>(base_void);

    for (;;) {
        Range r{size, Choose_Swap_Mode(base, size), context, cmp};

        if (n < 7) {
            r.Insertion_Sort(base, n);
            return;
        }

        char *pm = base + (n / 2) * size;
        if (n > 7) {
            char *pl = base;
            char *pn = base + (n - 1) * size;
            if (n > 40) {
                size_t d = (n / 8) * size;
                pl = Median_Of_Three(pl, pl + d, pl + 2 * d, cmp, context);
                pm = Median_Of_Three(pm - d, pm, pm + d, cmp, context);
                pn = Median_Of_Three(pn - 2 * d, pn - d, pn, cmp, context);
            }
            pm = Median_Of_Three(pl, pm, pn, cmp, context);
        }
        if (pm != base)
            r.Swap(base, pm);

        // Partition: [base+size, pa) equal, [pa, pb) less, (pc, pd] greater,
        // (pd, last] equal.
        char *pa = base + size;
        char *pb = pa;
        char *pc = base + (n - 1) * size;
        char *pd = pc;
        bool swapped = false;
        for (;;) {
            int result;
            while (pb <= pc and (result = r.Compare(pb, base)) <= 0) {
                if (result == 0) {
                    swapped = true;
                    if (pa != pb)
                        r.Swap(pa, pb);
                    pa += size;
                }
                pb += size;
            }
            while (pb <= pc and (result = r.Compare(pc, base)) >= 0) {
                if (result == 0) {
                    swapped = true;
                    if (pc != pd)
                        r.Swap(pc, pd);
                    pd -= size;
                }
                pc -= size;
            }
            if (pb > pc)
                break;
            r.Swap(pb, pc);
            swapped = true;
            pb += size;
            pc -= size;
        }

        if (not swapped) {  // nearly sorted: finish by insertion
            r.Insertion_Sort(base, n);
            return;
        }

        // Move the equal records from both ends into the middle.
        char *pn = base + n * size;
        size_t d1 = std::min<size_t>(pa - base, pb - pa);
        if (d1 > 0)
            Swap_Bytes(base, pb - d1, d1, r.mode);
        size_t d2 = std::min<size_t>(pd - pc, pn - pd - size);
        if (d2 > 0)
            Swap_Bytes(pb, pn - d2, d2, r.mode);

        size_t less = pb - pa;
        size_t greater = pd - pc;
        if (less > size)
            Sort_Records_In_Place(base, less / size, size, context, cmp);
        if (greater <= size)
            return;
        base = pn - greater;
        n = greater / size;
    }
}
