// The random generator: Knuth's subtractive lagged Fibonacci generator
// (ran_array with the seeding routine ran_start, the revision on 62-bit
// numbers kept in 64-bit words).  The arithmetic is modulo 2^62 on unsigned
// words, so no step can overflow.
//
// One instance serves the whole process; only the interpreter's thread may
// draw from it.

#include <cstdint>

#include "sys-random.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "tmp-errfuncs.hpp"


namespace {

constexpr int KK = 100;            // the long lag
constexpr int LL = 37;             // the short lag
constexpr uint64_t MM = uint64_t{1} << 62;
constexpr uint64_t MASK = MM - 1;  // subtraction modulo 2^62
constexpr int TT = 70;             // seeding rounds
constexpr int QUALITY = 1009;      // refill size; the first KK are used
constexpr int64_t DEFAULT_SEED = 314159;

constexpr uint64_t Mod_Diff(uint64_t x, uint64_t y) {
    return (x - y) & MASK;
}

uint64_t Ran_X[KK];              // the lag state
int64_t Ran_Arr_Buf[QUALITY + 1];
int64_t Ran_Arr_Dummy = -1;      // read position before any seeding
int64_t Ran_Arr_Started = -1;    // read position just after seeding
int64_t *Ran_Arr_Ptr = &Ran_Arr_Dummy;

// Fills aa[0..n) from the lag state x and advances x past them.
constexpr void Random_Array(uint64_t *x, int64_t *aa, int n)
{
    int i, j;
    for (j = 0; j < KK; ++j)
        aa[j] = static_cast<int64_t>(x[j]);
    for (; j < n; ++j)
        aa[j] = static_cast<int64_t>(Mod_Diff(
            static_cast<uint64_t>(aa[j - KK]),
            static_cast<uint64_t>(aa[j - LL])));
    for (i = 0; i < LL; ++i, ++j)
        x[i] = Mod_Diff(
            static_cast<uint64_t>(aa[j - KK]),
            static_cast<uint64_t>(aa[j - LL]));
    for (; i < KK; ++i, ++j)
        x[i] = Mod_Diff(static_cast<uint64_t>(aa[j - KK]), x[i - LL]);
}

struct Lag_State {
    uint64_t x[KK];
};

// The lag state a seed gives, warmed up as the seeding routine does.
constexpr Lag_State Seeded_State(int64_t seed)
{
    uint64_t x[KK + KK - 1] = {};
    uint64_t useed = static_cast<uint64_t>(seed);

    uint64_t ss = (useed + 2) & (MM - 2);
    for (int j = 0; j < KK; ++j) {
        x[j] = ss;
        ss <<= 1;
        if (ss >= MM)
            ss -= MM - 2;
    }
    x[1]++;

    ss = useed & (MM - 1);
    int t = TT - 1;
    while (t) {
        for (int j = KK - 1; j > 0; --j) {
            x[j + j] = x[j];
            x[j + j - 1] = 0;
        }
        for (int j = KK + KK - 2; j >= KK; --j) {
            x[j - (KK - LL)] = Mod_Diff(x[j - (KK - LL)], x[j]);
            x[j - KK] = Mod_Diff(x[j - KK], x[j]);
        }
        if (ss & 1) {
            for (int j = KK; j > 0; --j)
                x[j] = x[j - 1];
            x[0] = x[KK];
            x[LL] = Mod_Diff(x[LL], x[KK]);
        }
        if (ss)
            ss >>= 1;
        else
            --t;
    }

    Lag_State state{};
    for (int j = 0; j < LL; ++j)
        state.x[j + KK - LL] = x[j];
    for (int j = LL; j < KK; ++j)
        state.x[j - LL] = x[j];

    int64_t work[KK + KK - 1] = {};
    for (int j = 0; j < 10; ++j)
        Random_Array(state.x, work, KK + KK - 1);
    return state;
}

// Every start seeds with 0: its state is computed when the program is built.
constexpr Lag_State Seed_Zero_State = Seeded_State(0);

int64_t Refill_And_Draw(void)
{
    if (Ran_Arr_Ptr == &Ran_Arr_Dummy)
        Set_Random(DEFAULT_SEED);
    Random_Array(Ran_X, Ran_Arr_Buf, QUALITY);
    Ran_Arr_Buf[KK] = -1;
    Ran_Arr_Ptr = Ran_Arr_Buf + 1;
    return Ran_Arr_Buf[0];
}

}  // namespace


void Set_Random(int64_t seed)
{
    const Lag_State state = (seed == 0) ? Seed_Zero_State : Seeded_State(seed);
    for (int j = 0; j < KK; ++j)
        Ran_X[j] = state.x[j];
    Ran_Arr_Ptr = &Ran_Arr_Started;
}

int64_t Random_Int(bool secure)
{
    int64_t r = *Ran_Arr_Ptr >= 0 ? *Ran_Arr_Ptr++ : Refill_And_Draw();
    if (secure)
        Fail_Message(
            "/SECURE relied on SHA1, which is now in the Crypt extension and"
            " not the core build.  Speak up if you need a workaround.");
    return r;
}

int64_t Random_Range(int64_t n, bool secure)
{
    if (n == 0)
        return 0;
    uint64_t m = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n)
                       : static_cast<uint64_t>(n);
    if (not secure and m > MM)
        fail(Error_Overflow());
    uint64_t limit = (MM - 1) - (MM % m);
    uint64_t d;
    do
        d = static_cast<uint64_t>(Random_Int(secure));
    while (d > limit);
    uint64_t r = d % m + 1;
    return n > 0 ? static_cast<int64_t>(r) : -static_cast<int64_t>(r);
}

double Random_Dec(double base, bool secure)
{
    double factor = 1.0 / static_cast<double>(MM);  // 2^-62
    return static_cast<double>(Random_Int(secure)) * factor * base;
}
