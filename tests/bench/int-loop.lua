-- An integer loop: the sum of i mod 7 over 1 .. n.

local n = tonumber(arg[1]) or 5000000
local total = 0
for i = 1, n do
    total = total + i % 7
end
print(total)
