# A nested loop with arithmetic on decimals.
import sys


def main(n):
    total = 0.0
    for i in range(1, n + 1):
        x = i * 0.5
        for j in range(1, n + 1):
            total = total + x * 1.5 / (j + 0.25) - 0.125
    print(int(total))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1500)
