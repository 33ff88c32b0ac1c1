// libFuzzer target: the scanner over arbitrary bytes.
//
// Each input is scanned as a whole text and again in relaxed mode (as
// TRANSCODE/RELAX does, every syntax error kept as a value in the result);
// either may fail with an error, but neither may crash or leave the
// interpreter unbalanced (fuzz-common.hpp).  Lib is booted, so construction
// syntax such as #[datatype! integer!] is scanned as in a running system.
//
// Built only by the fuzzing configuration (tests/fuzz/CMakeLists.txt).

#include "fuzz-common.hpp"

#include "sys-scan.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::Boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = fuzz::Text_Of_Input(data, size);
    const uint8_t *utf8 = reinterpret_cast<const uint8_t *>(text.c_str());

    fuzz::Balance balance;
    fuzz::Rescued([&] { Scan_UTF8_Managed(nullptr, utf8, text.size()); });
    balance.Check("scanning");

    fuzz::Rescued([&] {
        OXLVAL relaxed;
        Prepare_Stack_Cell(&relaxed);
        uint32_t line = 1;
        Transcode_UTF8_Core(
            &relaxed, nullptr, &line, utf8, text.size(), SCAN_FLAG_RELAXED);
    });
    balance.Check("relaxed scanning");

    fuzz::Recycle_Now_And_Then();
    return 0;
}
