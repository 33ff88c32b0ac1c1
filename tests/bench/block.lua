-- Block building and iteration: n integers appended, then summed.

local n = tonumber(arg[1]) or 2000000
local items = {}
for i = 1, n do
    items[#items + 1] = i
end
local total = 0
for _, x in ipairs(items) do
    total = total + x
end
print(#items .. " " .. total)
