// The generic verbs that behave alike on every series kind: REMOVE, SKIP,
// AT, REFLECT and the set operations.  Positions count cells for arrays,
// codepoints for strings and bytes for binaries.

#include <cstdint>

#include "sys-series-common.hpp"

#include "sys-fail-stubs.hpp"
#include "sys-protect.hpp"
#include "sys-sets.hpp"
#include "sys-stubs.hpp"
#include "sys-string-build.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-array.hpp"
#include "datatypes/sys-frame.hpp"
#include "datatypes/sys-integer.hpp"
#include "datatypes/sys-logic.hpp"
#include "datatypes/sys-series.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-word.hpp"
#include "tmp-symbols.hpp"


namespace {

// Copies the whole cell first and then replaces only its index, so the result keeps the kind and
// data of the original. The index is cut to 32 bits without a check, so callers must pass one from
// 0 to the tail.
inline OXL_R Series_At(OXLVAL *out, const OXLVAL *series, int64_t index) {
    Copy_Cell_Value(out, series);
    *Cell_Index_Ref(out) = static_cast<uint32_t>(index);
    return out;
}

// SKIP and AT: the target position, taken as it is from the head to the
// tail; beyond, null with /ONLY, else clipped to the nearer end.
OXL_R Skip_Or_At(
    OXLVAL *out, Oxl_Symbol verb, const OXLVAL *series, const RELVAL *number,
    bool only, int64_t index, int64_t tail
){
    int64_t target;
    // A logic picks between the current position and the next, with opposite senses for the two
    // verbs. From index 4, SKIP goes to 5 on true and 4 on false, while AT goes to 4 on true and 5
    // on false.
    if (KIND_BYTE(number) == OXL_LOGIC) {
        bool flag = VAL_LOGIC(number);
        if (verb == SYM_SKIP)
            target = flag ? index + 1 : index;
        else
            target = flag ? index : index + 1;
    }
    else {
        // SKIP adds the number as an offset, but AT counts from 1 at the current position. From
        // index 4, AT 3 gives 6, AT 1 and AT 0 both give 4, and AT -1 gives 3.
        int64_t n = Get_Num_From_Arg(number);
        if (verb == SYM_SKIP)
            target = index + n;
        else
            target = n > 0 ? index + n - 1 : index + n;
    }

    // The target is still signed and 64 bits wide here, so a position before the head shows as
    // negative instead of wrapping in the 32-bit index. The tail itself is a valid target.
    if (target < 0 or target > tail) {
        if (only)
            return nullptr;
        target = target < 0 ? 0 : tail;
    }
    return Series_At(out, series, target);
}

// Two results without a value differ here: R_UNHANDLED means the property is not a word or not one
// known here, while null means that the series has no file or line to report.
OXL_R Reflect_Series(
    OXLVAL *out, const OXLVAL *series, const RELVAL *property,
    int64_t index, int64_t tail
){
    if (not ANY_WORD_KIND(KIND_BYTE(property)))
        return R_UNHANDLED;

    switch (VAL_WORD_SYM(property)) {
      case SYM_INDEX:
        return Init_Integer_Cell(out, index + 1);
      case SYM_LENGTH:
        // An index can lie beyond the tail, where the subtraction would give a negative length.
        return Init_Integer_Cell(out, index >= tail ? 0 : tail - index);
      case SYM_HEAD:
        return Series_At(out, series, 0);
      case SYM_TAIL:
        return Series_At(out, series, tail);
      case SYM_HEAD_Q:
        return Init_Logic_Cell(out, index == 0);
      case SYM_TAIL_Q:
        // At the tail exactly this is true and PAST_Q is false; beyond it both are true.
        return Init_Logic_Cell(out, index >= tail);
      case SYM_PAST_Q:
        return Init_Logic_Cell(out, index > tail);

      case SYM_FILE:
      case SYM_LINE: {
        if (not ANY_ARRAY_KIND(CELL_KIND(series)))
            return nullptr;
        OXLARR *a = Cell_Array(series);
        // The flag is tested before LINK is read as a file. Without a file, LINE gives null too.
        if (
            not Get_Array_Flag(a, ARRAY_FLAG_HAS_FILE_LINE_UNMASKED)
            or LINK(a).node == nullptr
        ){
            return nullptr;
        }
        if (VAL_WORD_SYM(property) == SYM_LINE)
            return Init_Integer_Cell(out, static_cast<int64_t>(MISC(a).line));
        const OXLSTR *file = reinterpret_cast<const OXLSTR *>(LINK(a).node);
        // The spelling goes into a new string, so the result does not share the array's own file
        // name.
        OXLSTR *text = Make_String(STR_SIZE(file));
        Append_Spelling(text, file);
        return Init_Any_String_At(out, OXL_FILE, text, 0);
      }

      default:
        return R_UNHANDLED;
    }
}

}  // namespace


OXL_R Series_Common_Action_Maybe_Unhandled(OXLFRM *frame, const OXLVAL *verb)
{
    OXLVAL *series = FRM_ARG(frame, VERB_SUBJECT_SLOT);
    OXLVAL *out = FRM_OUT(frame);
    Oxl_Symbol sym = static_cast<Oxl_Symbol>(VAL_WORD_SYM(verb));

    int64_t index = VAL_INDEX(series);
    int64_t tail = VAL_LEN_HEAD(series);  // fails when the data was freed

    switch (sym) {
      case SYM_REFLECT:
        return Reflect_Series(out, series, FRM_ARG(frame, VERB_SLOT(REFLECT, property)), index, tail);

      case SYM_SKIP:
      // Both verbs read their arguments through the slots of AT, so SKIP must keep the same
      // parameter layout.
      case SYM_AT:
        // series, offset or index, /only
        return Skip_Or_At(out, sym, series, FRM_ARG(frame, VERB_SLOT(AT, index)),
                          KIND_BYTE(FRM_ARG(frame, VERB_SLOT(AT, only))) != OXL_NULLED,
                          index, tail);

      case SYM_REMOVE: {
        // series, /part
        Fail_If_Value_Read_Only(series, SPECIFIED);
        const RELVAL *part = FRM_ARG(frame, VERB_SLOT(REMOVE, part));
        uint32_t len = 1;
        if (KIND_BYTE(part) != OXL_NULLED)
            len = Part_Len_May_Modify_Index(series, part);
        // Measuring the part may have moved the index in the series cell, so the value read at the
        // top can be stale. The tail still holds, since nothing has been removed yet.
        index = VAL_INDEX(series);
        // At or past the tail there is nothing to remove, and the series is returned as it stands.
        if (index < tail and len != 0)
            Remove_Series_Len(VAL_SERIES(series), static_cast<uint32_t>(index), len);
        return Copy_Cell_Value(out, series);
      }

      case SYM_INTERSECT:
      case SYM_UNION:
      case SYM_DIFFERENCE: {
        // value1, value2, /case, /skip; a BINARY! combines its bytes
        // bit by bit in its own hook instead.
        if (CELL_KIND(series) == OXL_BINARY)
            return R_UNHANDLED;
        uint32_t flags = sym == SYM_UNION ? SET_OP_UNION
            : sym == SYM_INTERSECT ? SET_OP_INTERSECT
            : SET_OP_DIFFERENCE;
        // All three verbs use the slots of DIFFERENCE, so their parameters must stay in the same
        // order.
        bool cased = KIND_BYTE(FRM_ARG(frame, VERB_SLOT(DIFFERENCE, case))) != OXL_NULLED;
        uint32_t skip = Set_Operation_Skip(FRM_ARG(frame, VERB_SLOT(DIFFERENCE, skip)));
        OXLSER *result = Make_Set_Operation_Series(
            series, FRM_ARG(frame, VERB_SLOT(DIFFERENCE, value2)), flags, cased, skip);
        // The result takes the kind of the first value and starts at its head.
        return Init_Any_Series_At_Core(out, CELL_KIND(series), result, 0, nullptr);
      }

      default:
        return R_UNHANDLED;
    }
}
