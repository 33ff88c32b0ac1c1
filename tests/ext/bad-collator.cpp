// A shared library whose collator gives an INTEGER!, not a collation.

#include "oxlan.h"

extern "C" OXL_API OXLVAL *QX_Collate(void);

extern "C" OXLVAL *QX_Collate(void)
{
    return oxlInteger(7);
}
