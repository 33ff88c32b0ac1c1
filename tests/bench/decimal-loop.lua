-- A nested loop with arithmetic on decimals.

local n = tonumber(arg[1]) or 1500
local total = 0.0
for i = 1, n do
    local x = i * 0.5
    for j = 1, n do
        total = total + x * 1.5 / (j + 0.25) - 0.125
    end
end
print(math.tointeger((math.modf(total))))
