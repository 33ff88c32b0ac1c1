-- String building: one character appended n times, then the length.
-- Lua strings are immutable, so the text is built in a table of pieces.

local n = tonumber(arg[1]) or 1000000
local parts = {}
for i = 1, n do
    parts[#parts + 1] = "x"
end
local s = table.concat(parts)
print(#s)
