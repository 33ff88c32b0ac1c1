# Block building and iteration: n integers appended, then summed.
import sys


def main(n):
    items = []
    for i in range(1, n + 1):
        items.append(i)
    total = 0
    for x in items:
        total += x
    print(len(items), total)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 2000000)
