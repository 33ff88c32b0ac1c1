# Object field updates: three fields of one object, n updates in all.
import sys


class Counter:
    def __init__(self):
        self.a = 0
        self.b = 0
        self.c = 0


def main(n):
    o = Counter()
    for i in range(n // 3):
        o.a = o.a + 1
        o.b = o.b + 2
        o.c = o.c + o.a
    print(o.a, o.b, o.c)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 3000000)
