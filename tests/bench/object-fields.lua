-- Object field updates: three fields of one object, n updates in all.

local Counter = {}
Counter.__index = Counter

function Counter.new()
    return setmetatable({a = 0, b = 0, c = 0}, Counter)
end

local n = tonumber(arg[1]) or 3000000
local o = Counter.new()
for i = 1, n // 3 do
    o.a = o.a + 1
    o.b = o.b + 2
    o.c = o.c + o.a
end
print(o.a .. " " .. o.b .. " " .. o.c)
