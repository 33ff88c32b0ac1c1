# An integer loop: the sum of i mod 7 over 1 .. n.
import sys


def main(n):
    total = 0
    for i in range(1, n + 1):
        total += i % 7
    print(total)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 5000000)
