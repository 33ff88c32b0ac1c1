// Feeds: the source of values a frame consumes.
//
// A feed is a position in an array with a specifier for its relative
// words, or (with the embedding API) the variadic argument list of an API
// call.  The evaluator sees one interface for both: the current value
// (`value`, or the END node at the end), the cell after it (`pending`) and
// one fetch, Advance_Feed.  An array feed's fetch is a pointer step: the
// END that follows every array tells where it stops.
//
// A variadic feed reads the items of an embedding-API call one fetch at a
// time (a-lib.cpp classifies each by its first bytes); the first text item
// it meets is scanned together with every item after it, and the feed then
// reads the scanned array like any array feed.

#pragma once

#include <cstdarg>
#include <cstdint>

#include "sys-oxlnod.hpp"
#include "sys-oxlser.hpp"
#include "sys-oxlval.hpp"
#include "datatypes/sys-value.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-array.hpp"

struct OXLBND;   // a binder (the binding layer defines it)
struct OXLCTX;   // a context (its varlist)
struct OXLSPEC;  // a frame's varlist, seen as a specifier


//=//// FEED FLAGS ////////////////////////////////////////////////////////=//

// Argument gathering treats the feed as ended until the action finishes.
constexpr uintptr_t FEED_FLAG_BARRIER_HIT = 0x10;
// An enfix action waits for the enclosing argument to finish.
constexpr uintptr_t FEED_FLAG_DEFERRING_ENFIX = 0x20;
// The next step must not run enfix actions found by its look-ahead.
constexpr uintptr_t FEED_FLAG_NO_LOOKAHEAD = 0x40;
// This feed set SERIES_INFO_HOLD on its array and must clear it.
constexpr uintptr_t FEED_FLAG_TOOK_HOLD = 0x80;
// Values taken literally from this feed are constant.
constexpr uintptr_t FEED_FLAG_CONST = 0x20000;

// The second byte: quote levels added to each value spliced from a
// variadic list.
constexpr uintptr_t FEED_MASK_QUOTE_LEVEL = 0xFF00;

inline constexpr uintptr_t FLAG_QUOTING_BYTE(uint8_t levels) {
    return uintptr_t{levels} << 8;
}

// The index of a variadic feed (the 32-bit form of -3).
constexpr uint32_t VA_LIST_FLAG_INDEX = 0xFFFFFFFD;


//=//// THE FEED RECORD ///////////////////////////////////////////////////=//

struct OXLFEED {
    OXLVAL lookback;       // copy of the previous value, when preserved
    OXLVAL fetched;        // a value that had to be changed when spliced
    OXLHDR flags;          // FEED_FLAG_*, the quote level in byte 1
    OXLBND *binder;        // interning binder while text is scanned
    va_list *vaptr;        // the API's variadic list, or null
    const RELVAL *pending; // the cell after value; trash once value is END
    OXLARR *array;         // the array read
    uint32_t index;        // index of pending
    OXLSPEC *specifier;    // resolves relative cells of the array
    const RELVAL *value;   // the current value, or the END node
    const RELVAL *gotten;  // cached variable of a WORD! value, or null
};

inline bool Get_Feed_Flag(const OXLFEED *feed, uintptr_t flag) {
    return (feed->flags.bits & flag) != 0;
}
inline void Set_Feed_Flag(OXLFEED *feed, uintptr_t flag) {
    feed->flags.bits |= flag;
}
inline void Clear_Feed_Flag(OXLFEED *feed, uintptr_t flag) {
    feed->flags.bits &= ~flag;
}

inline bool FEED_IS_VARIADIC(const OXLFEED *feed) {
    return feed->vaptr != nullptr;
}


//=//// SET-UP AND FETCH (c-eval.cpp, a-lib.cpp) ///////////////////////////=//

// A feed over the array from the index; a non-null first value is read
// before the array's items.
void Setup_Array_Feed(
    OXLFEED *feed, const RELVAL *opt_first, OXLARR *array, uint32_t index,
    OXLSPEC *specifier, uintptr_t flags);

// A feed over an ANY-ARRAY! value's array from its index; only the
// FEED_FLAG_CONST bit of flags is used.
void Setup_Any_Array_Feed(
    OXLFEED *feed, const RELVAL *any_array, OXLSPEC *specifier,
    uintptr_t flags);

// A feed over the items of an API call: the first item, then the rest of
// the list up to the end marker; the second byte of flags is the quote
// level added to every value spliced from the list.  Loads the first item.
void Setup_Variadic_Feed(
    OXLFEED *feed, const void *first, va_list *vaptr, uintptr_t flags);

// Makes the feed's value from one item of its list and returns the previous
// value (null unless preserve).  A text item is scanned together with the
// rest of the list, and the feed becomes an array feed over the result.
const RELVAL *Classify_And_Load_Feed_Item(
    OXLFEED *feed, const void *p, bool preserve);

// Takes the items of the list up to the end marker without scanning or
// splicing them (instructions are freed, handles marked by oxlR released)
// and leaves the feed at its end: for a variadic feed given up before its
// end.
void Drain_Variadic_Feed(OXLFEED *feed);

// Clears the hold this feed took on its array.
inline void Release_Feed_Hold(OXLFEED *feed) {
    if (Get_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD)) {
        OXL_ASSERT(Get_Series_Info(feed->array, SERIES_INFO_HOLD));
        Clear_Series_Info(feed->array, SERIES_INFO_HOLD);
        Clear_Feed_Flag(feed, FEED_FLAG_TOOK_HOLD);
    }
}

// The fetch past the last cell of an array, or from a variadic list: kept
// out of line, so that the pointer step below is all that a step inlines.
[[gnu::noinline]] inline const RELVAL *Advance_Feed_Past_Cells(
    OXLFEED *feed, bool preserve
){
    const RELVAL *old = feed->value;
    if (FEED_IS_VARIADIC(feed)) {
        feed->index = VA_LIST_FLAG_INDEX;
        const void *item = va_arg(*feed->vaptr, const void *);
        return Classify_And_Load_Feed_Item(feed, item, preserve);
    }
    feed->value = END_NODE;
    ++feed->index;
  #if OXL_CHECKED
    feed->pending = static_cast<const RELVAL *>(POINTER_TRASH_DEBUG);
  #endif
    Release_Feed_Hold(feed);
    return old;
}

// The fetch.  Returns the previous value; array cells stay valid while the
// frame holds the array, so "preserve" needs no copy for array feeds (a
// variadic feed copies a value it must keep into `lookback`).
[[gnu::always_inline]] inline const RELVAL *Advance_Feed_Core(
    OXLFEED *feed, bool preserve
){
    feed->gotten = nullptr;
    const RELVAL *old = feed->value;
    if (SECOND_BYTE(feed->pending->header) != 0) {  // more cells
        feed->value = feed->pending;
        ++feed->index;
        ++feed->pending;
        return old;
    }
    return Advance_Feed_Past_Cells(feed, preserve);
}

[[gnu::always_inline]] inline const RELVAL *Advance_Feed(
    OXLFEED *feed, bool preserve
){
    OXL_ASSERT(SECOND_BYTE(feed->value->header) != 0);
    return Advance_Feed_Core(feed, preserve);
}

// The feed that is always at its end (the bottom frame runs over it).
extern OXLFEED *TG_Frame_Feed_End;
