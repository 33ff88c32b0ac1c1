# A text job: counts the words (runs of letters) and the numbers (runs of
# digits) of a generated text and sums the numbers, with regular expressions.
import re
import sys

LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
SEPARATORS = [" ", ", ", "\n", ". ", " - ", ";"]


def make_piece(tokens):
    # Words, numbers and separators drawn from a linear congruential generator.
    seed = 12345
    out = []
    for _ in range(tokens):
        seed = (seed * 1103515245 + 12345) % 2147483648
        r = seed >> 8
        if r % 3 == 0:
            out.append(str(r % 1000000))
        else:
            q = r
            for _ in range(1 + r % 9):
                out.append(LETTERS[q % 52])
                q >>= 3
        out.append(SEPARATORS[(r >> 5) % 6])
    return "".join(out)


def main(repeats):
    text = make_piece(5000) * repeats
    words = len(re.findall(r"[A-Za-z]+", text))
    numbers = re.findall(r"[0-9]+", text)
    total = sum(map(int, numbers))
    print(len(text), words, len(numbers), total)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 100)
