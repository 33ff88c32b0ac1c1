// The slot numbers that INCLUDE_PARAMS_OF_NAME gives each native and each
// generic are computed from the specs at build time; here every one is
// checked against the paramlist the running interpreter built from the same
// spec, so a native can never read the wrong argument through ARG().

#include "booted-fixture.hpp"

#include <cstring>

#include "tmp-params.hpp"
#include "datatypes/sys-action.hpp"
#include "datatypes/sys-typeset.hpp"

namespace {

class Params : public Booted {};

TEST_F(Params, EverySlotNumberNamesItsParameter) {
    const char *last = nullptr;
    OXLACT *act = nullptr;
    uint32_t slots = 0;  // how many slots the constants name for `act`
    size_t checked = 0;
    auto all_named = [&] {
        if (act) {
            EXPECT_EQ(slots, ACT_NUM_PARAMS(act)) << last << ": slots without a constant";
        }
    };
    for (const OXL_Param_Check &c : PG_Param_Checks) {
        if (last == nullptr or std::strcmp(last, c.action) != 0) {
            all_named();
            last = c.action;
            slots = 0;
            const RELVAL *v = nullptr;
            for (uint32_t n = 1; n <= CTX_LEN(Lib_Context); ++n)
                if (Text_Of(VAL_KEY_SPELLING(CTX_KEY(Lib_Context, n))) == c.action)
                    v = CTX_VAR(Lib_Context, n);
            ASSERT_NE(v, nullptr) << c.action << " is not in lib";
            ASSERT_EQ(KIND_BYTE(v), OXL_ACTION) << c.action << " is not an action in lib";
            act = VAL_ACTION(v);
        }
        ASSERT_LE(c.slot, ACT_NUM_PARAMS(act)) << c.action << " has no slot " << c.slot;
        std::string key = Text_Of(VAL_PARAM_SPELLING(ACT_PARAM(act, c.slot)));
        EXPECT_EQ(key, c.word) << c.action << " slot " << c.slot;
        slots = c.slot;
        ++checked;
    }
    all_named();
    EXPECT_GT(checked, 500u);
}

}  // namespace
