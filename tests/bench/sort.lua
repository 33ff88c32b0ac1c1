-- Sorting n integers made by a linear congruential generator; prints the
-- smallest, the largest and a checksum of the sorted order.

local n = tonumber(arg[1]) or 200000
local seed = 42
local items = {}
for i = 1, n do
    seed = (seed * 1103515245 + 12345) % 2147483648
    items[i] = seed
end
table.sort(items)
local check = 0
for _, x in ipairs(items) do
    check = (check * 31 + x) % 1000000007
end
print(items[1] .. " " .. items[#items] .. " " .. check)
