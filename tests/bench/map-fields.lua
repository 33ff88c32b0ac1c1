-- Map field updates: three keys of one map, n updates in all.

local n = tonumber(arg[1]) or 3000000
local m = {["a"] = 0, ["b"] = 0, ["c"] = 0}
for i = 1, n // 3 do
    m["a"] = m["a"] + 1
    m["b"] = m["b"] + 2
    m["c"] = m["c"] + m["a"]
end
print(m["a"] .. " " .. m["b"] .. " " .. m["c"])
