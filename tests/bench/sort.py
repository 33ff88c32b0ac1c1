# Sorting n integers made by a linear congruential generator; prints the
# smallest, the largest and a checksum of the sorted order.
import sys


def main(n):
    seed = 42
    items = []
    for i in range(n):
        seed = (seed * 1103515245 + 12345) % 2147483648
        items.append(seed)
    items.sort()
    check = 0
    for x in items:
        check = (check * 31 + x) % 1000000007
    print(items[0], items[-1], check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 200000)
