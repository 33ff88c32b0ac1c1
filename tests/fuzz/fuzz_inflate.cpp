// libFuzzer target: INFLATE over arbitrary bytes.
//
// The first byte of an input chooses how INFLATE is called: bits 0-1 the
// envelope (none, zlib, gzip, detect), bit 2 a /MAX limit (the second byte
// times 64), bit 3 a /PART length (the third byte).  The rest is the data.
// INFLATE may fail (bad data, over the limit) but must not crash; when it
// succeeds within a limit, the result is no longer than the limit, and
// DEFLATE of the result inflates back to the same bytes.
//
// Built only by the fuzzing configuration (tests/fuzz/CMakeLists.txt).

#include "fuzz-common.hpp"

#include <cstring>

#include "datatypes/sys-series.hpp"

namespace {

const char *const Envelopes[] = {"'none", "'zlib", "'gzip", "'detect"};

std::string Bytes_Of(const OXLVAL *binary) {
    return std::string(reinterpret_cast<const char *>(Cell_Binary_At(binary)),
                       VAL_LEN_AT(binary));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::Boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    uint8_t how = data[0];
    const char *envelope = Envelopes[how & 3];
    bool limited = (how & 4) != 0;
    int64_t max = static_cast<int64_t>(data[1]) * 64;
    bool part = (how & 8) != 0;
    int64_t part_len = data[2];

    OXLVAL *input = oxlSizedBinary(data + 3, size - 3);
    OXLVAL *max_value = oxlInteger(max);
    OXLVAL *part_value = oxlInteger(part_len);

    fuzz::Balance balance;

    // inflate/envelope[/max][/part] input envelope [max] [part]
    std::string call = "inflate/envelope";
    if (limited)
        call += "/max";
    if (part)
        call += "/part";
    OXLVAL *inflated = nullptr;
    fuzz::Rescued([&] {
        inflated = oxlValueQ(
            call.c_str(), input, envelope,
            limited ? static_cast<const void *>(max_value) : "",
            part ? static_cast<const void *>(part_value) : "",
            oxlEND);
    });
    balance.Check("inflating");

    if (inflated != nullptr) {
        std::string out = Bytes_Of(inflated);
        if (limited and static_cast<int64_t>(out.size()) > max) {
            fprintf(stderr, "INFLATE/MAX %lld gave %zu bytes\n",
                    static_cast<long long>(max), out.size());
            abort();
        }

        // The envelope DEFLATE writes for the one INFLATE read (zlib for
        // detect, which reads either).
        const char *again = (how & 3) == 3 ? "'zlib" : envelope;
        OXLVAL *back = nullptr;
        bool ok = fuzz::Rescued([&] {
            OXLVAL *deflated = oxlValueQ(
                "deflate/envelope", inflated, again, oxlEND);
            back = oxlValueQ("inflate/envelope", deflated, again, oxlEND);
            oxlRelease(deflated);
        });
        if (not ok or back == nullptr or Bytes_Of(back) != out) {
            fprintf(stderr, "DEFLATE then INFLATE does not give back %zu bytes\n",
                    out.size());
            abort();
        }
        oxlRelease(back);
        oxlRelease(inflated);
        balance.Check("deflating");
    }

    oxlRelease(part_value);
    oxlRelease(max_value);
    oxlRelease(input);
    fuzz::Recycle_Now_And_Then();
    return 0;
}
