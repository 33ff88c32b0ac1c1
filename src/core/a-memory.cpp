// Memory blocks of the embedding API: raw bytes whose lifetime follows the
// interpreter's rules.  Each block is the data of an unmanaged byte series
// behind an 8-byte back pointer to that series (see sys-api-memory.hpp), so
// a failure that unwinds past the block's maker frees it, and the block can
// become a BINARY! without a copy.

#include <cstdint>
#include <cstring>

#include "sys-api.hpp"
#include "sys-api-memory.hpp"
#include "sys-node.hpp"
#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "sys-panic.hpp"
#include "sys-fail-stubs.hpp"
#include "sys-stubs.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-series.hpp"

namespace {

// The back pointer and the terminator.
constexpr uint64_t API_BLOCK_OVERHEAD = API_BLOCK_HEADER_SIZE + 1;

inline uint8_t *Block_Start(const void *ptr) {
    return const_cast<uint8_t *>(static_cast<const uint8_t *>(ptr))
        - API_BLOCK_HEADER_SIZE;
}

// The address stored in front of a block.
inline void *Read_Back_Pointer(const void *ptr) {
    void *back;
    memcpy(&back, Block_Start(ptr), sizeof back);
    return back;
}

}  // namespace


extern "C" void *QZ_oxlMalloc(size_t size)
{
    if (size > API_BLOCK_MAX_SIZE)
        Fail_No_Memory(static_cast<uint64_t>(size) + API_BLOCK_OVERHEAD);

    uint32_t n = static_cast<uint32_t>(size);
    OXLSER *s = Make_Series(
        n + static_cast<uint32_t>(API_BLOCK_OVERHEAD),
        1,
        SERIES_FLAG_ALWAYS_DYNAMIC | SERIES_FLAG_DONT_RELOCATE
    );

    uint8_t *data = Series_Data_Raw(s);
    memcpy(data, &s, sizeof s);
    Set_Series_Used(s, n + static_cast<uint32_t>(API_BLOCK_HEADER_SIZE));
    data[API_BLOCK_HEADER_SIZE + n] = 0;
    return data + API_BLOCK_HEADER_SIZE;
}

OXLSER *Api_Block_Series(const void *ptr)
{
    OXLSER *s = static_cast<OXLSER *>(Read_Back_Pointer(ptr));
    OXL_ASSERT(not IS_FREE_NODE(s));
    OXL_ASSERT(not IS_SER_MANAGED(s));
    OXL_ASSERT(SER_WIDE_BYTE(s) == 1 and IS_SER_DYNAMIC(s));
    OXL_ASSERT(Get_Series_Flag(s, SERIES_FLAG_DONT_RELOCATE));
    OXL_ASSERT(Series_Data_Raw(s) == Block_Start(ptr));
    return s;
}

size_t Api_Block_Capacity(const void *ptr)
{
    return SER_USED(Api_Block_Series(ptr)) - API_BLOCK_HEADER_SIZE;
}

extern "C" void *QZ_oxlRealloc(void *ptr, size_t new_size)
{
    if (ptr == nullptr)
        return QZ_oxlMalloc(new_size);

    size_t old_size = Api_Block_Capacity(ptr);
    void *fresh = QZ_oxlMalloc(new_size);  // may fail: the old block lives on
    memcpy(fresh, ptr, old_size < new_size ? old_size : new_size);
    QZ_oxlFree(ptr);
    return fresh;
}

extern "C" void QZ_oxlFree(void *ptr)
{
    if (ptr == nullptr)
        return;

    // Memory from another allocator: when what the 8 bytes in front of it
    // lead to reads as a cell, it was surely not made here.
    const void *back = Read_Back_Pointer(ptr);
    if (FIRST_BYTE(back) & NODE_FLAG_CELL)
        panic(
            "oxlFree() mismatched with allocator!\n"
            "Did you mean to use free() instead of oxlFree()?"
        );

    Free_Unmanaged_Series(Api_Block_Series(ptr));
}

OXLVAL *Repossess_Core(RELVAL *out, void *ptr, size_t size)
{
    OXLSER *s = Api_Block_Series(ptr);
    if (size > Api_Block_Capacity(ptr))
        fail("Attempt to oxlRepossess() more than oxlMalloc() capacity");

    // From here on the series may grow and move like any BINARY!.
    Clear_Series_Flag(s, SERIES_FLAG_DONT_RELOCATE);

    // The back pointer becomes head bias: the series gives those bytes back
    // to its allocation when it is resized or freed.
    OXL_ASSERT(SER_BIAS(s) == 0);
    s->content.dynamic.data += API_BLOCK_HEADER_SIZE;
    s->content.dynamic.rest -= API_BLOCK_HEADER_SIZE;
    Set_Series_Bias(s, API_BLOCK_HEADER_SIZE);

    Set_Series_Len_Non_String(s, static_cast<uint32_t>(size));
    return Init_Any_Series_At_Core(out, OXL_BINARY, s, 0, nullptr);
}

extern "C" OXLVAL *QZ_oxlRepossess(void *ptr, size_t size)
{
    if (size > Api_Block_Capacity(ptr))  // checked before a handle is made
        fail("Attempt to oxlRepossess() more than oxlMalloc() capacity");
    return Repossess_Core(Alloc_Api_Handle(), ptr, size);
}
