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

// Records are exchanged 8 bytes at a time when the base address and the
// record size allow it, a 32-byte record (a cell) as one fixed-size block,
// else a 4-byte word at a time when they allow that, else byte by byte.
enum class Swap_Mode { Word, Words, Longs, Cell, Bytes };

constexpr size_t CELL_RECORD_SIZE = 32;

Swap_Mode Choose_Swap_Mode(const char *base, size_t size)
{
    if (reinterpret_cast<uintptr_t>(base) % 8 == 0 and size % 8 == 0)
        return size == CELL_RECORD_SIZE ? Swap_Mode::Cell : Swap_Mode::Longs;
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
    if (mode == Swap_Mode::Longs or mode == Swap_Mode::Cell) {
        for (size_t i = 0; i < n; i += 8) {
            uint64_t x, y;
            memcpy(&x, a + i, 8);
            memcpy(&y, b + i, 8);
            memcpy(a + i, &y, 8);
            memcpy(b + i, &x, 8);
        }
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

// The caller's comparator and its context.
struct Call_Comparator {
    void *context;
    Sort_Comparator cmp;
    int operator()(const char *a, const char *b) const { return cmp(context, a, b); }
};

// Records ordered by a signed 64-bit key at an offset in each, ascending or
// descending: as a comparator that returns the sign of the keys' order.
template<bool Reverse>
struct Int64_Key_Comparator {
    size_t offset;
    int operator()(const char *a, const char *b) const {
        int64_t x, y;
        memcpy(&x, a + offset, 8);
        memcpy(&y, b + offset, 8);
        if (Reverse)
            std::swap(x, y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

template<class Cmp>
struct Range {
    size_t size;
    Swap_Mode mode;
    Cmp cmp;

    int Compare(const char *a, const char *b) const {
        return cmp(a, b);
    }

    void Swap(char *a, char *b) const {
        if (mode == Swap_Mode::Word) {
            uint32_t x, y;
            memcpy(&x, a, 4);
            memcpy(&y, b, 4);
            memcpy(a, &y, 4);
            memcpy(b, &x, 4);
        }
        else if (mode == Swap_Mode::Cell) {
            char x[CELL_RECORD_SIZE];
            memcpy(x, a, CELL_RECORD_SIZE);
            memcpy(a, b, CELL_RECORD_SIZE);
            memcpy(b, x, CELL_RECORD_SIZE);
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

template<class Cmp>
char *Median_Of_Three_By(char *a, char *b, char *c, const Cmp &cmp)
{
    if (cmp(a, b) < 0) {
        if (cmp(b, c) < 0)
            return b;
        return cmp(a, c) < 0 ? c : a;
    }
    if (cmp(b, c) > 0)
        return b;
    return cmp(a, c) < 0 ? a : c;
}


template<class Cmp>
void Sort_Records_By(char *base, size_t n, size_t size, const Cmp &cmp)
{
    for (;;) {
        Range<Cmp> r{size, Choose_Swap_Mode(base, size), cmp};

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
                pl = Median_Of_Three_By(pl, pl + d, pl + 2 * d, cmp);
                pm = Median_Of_Three_By(pm - d, pm, pm + d, cmp);
                pn = Median_Of_Three_By(pn - 2 * d, pn - d, pn, cmp);
            }
            pm = Median_Of_Three_By(pl, pm, pn, cmp);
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
            Sort_Records_By(base, less / size, size, cmp);
        if (greater <= size)
            return;
        base = pn - greater;
        n = greater / size;
    }
}

}  // namespace


char *Median_Of_Three(
    char *a, char *b, char *c, Sort_Comparator cmp, void *context
){
    return Median_Of_Three_By(a, b, c, Call_Comparator{context, cmp});
}

void Sort_Records_In_Place(
    void *base, size_t n, size_t size, void *context, Sort_Comparator cmp
){
    Sort_Records_By(static_cast<char *>(base), n, size, Call_Comparator{context, cmp});
}

void Sort_Records_By_Int64_Key(
    void *base, size_t n, size_t size, size_t key_offset, bool reverse
){
    if (reverse)
        Sort_Records_By(static_cast<char *>(base), n, size, Int64_Key_Comparator<true>{key_offset});
    else
        Sort_Records_By(static_cast<char *>(base), n, size, Int64_Key_Comparator<false>{key_offset});
}
