// Signals: requests that arrive outside the normal flow of evaluation (the
// collector wanting to run, a halt asked for by the user, an interrupt) set
// a bit in Eval_Signals and force the countdown Eval_Count to 1; the
// evaluator services them at the start of its next step.
//
// The halt request comes from the console's control thread, so both words
// are lock-free atomics and bits are set with fetch_or, never lost.

#include <atomic>
#include <cstdint>

#include "sys-node.hpp"

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

std::atomic<uint32_t> Eval_Signals{0};
std::atomic<int32_t> Eval_Count{10000};
