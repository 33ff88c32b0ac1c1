// Forced into every translation unit of the fuzzing build when the clang
// at hand has no std::source_location for libstdc++ (clang before 15
// lacks the builtin libstdc++'s <source_location> needs).  The cell
// accessors only read file_name() and line(), which clang's older builtins
// provide.  Never used by the normal GCC build.

#pragma once

#if defined(__clang__) && !__has_builtin(__builtin_source_location)

#include <cstdint>

namespace std {
struct source_location {
    static constexpr source_location current(
        const char *file = __builtin_FILE(),
        const char *function = __builtin_FUNCTION(),
        uint_least32_t line = __builtin_LINE()) noexcept
    {
        source_location l;
        l.file_ = file;
        l.function_ = function;
        l.line_ = line;
        return l;
    }
    constexpr source_location() noexcept = default;
    constexpr const char *file_name() const noexcept { return file_; }
    constexpr const char *function_name() const noexcept { return function_; }
    constexpr uint_least32_t line() const noexcept { return line_; }
    constexpr uint_least32_t column() const noexcept { return 0; }

  private:
    const char *file_ = "";
    const char *function_ = "";
    uint_least32_t line_ = 0;
};
}  // namespace std

#define __cpp_lib_source_location 201907L
#endif
