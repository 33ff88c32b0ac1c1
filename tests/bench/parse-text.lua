-- A text job: counts the words (runs of letters) and the numbers (runs of
-- digits) of a generated text and sums the numbers, with string patterns.

local LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
local SEPARATORS = {" ", ", ", "\n", ". ", " - ", ";"}

-- Words, numbers and separators drawn from a linear congruential generator.
local function make_piece(tokens)
    local seed = 12345
    local out = {}
    for _ = 1, tokens do
        seed = (seed * 1103515245 + 12345) % 2147483648
        local r = seed >> 8
        if r % 3 == 0 then
            out[#out + 1] = tostring(r % 1000000)
        else
            local q = r
            for _ = 1, 1 + r % 9 do
                local k = q % 52 + 1
                out[#out + 1] = LETTERS:sub(k, k)
                q = q >> 3
            end
        end
        out[#out + 1] = SEPARATORS[(r >> 5) % 6 + 1]
    end
    return table.concat(out)
end

local repeats = tonumber(arg[1]) or 100
local text = string.rep(make_piece(5000), repeats)
local words = 0
for _ in text:gmatch("%a+") do
    words = words + 1
end
local numbers, total = 0, 0
for d in text:gmatch("%d+") do
    numbers = numbers + 1
    total = total + tonumber(d)
end
print(#text .. " " .. words .. " " .. numbers .. " " .. total)
