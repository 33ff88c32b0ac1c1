# Map field updates: three keys of one map, n updates in all.
import sys


def main(n):
    m = {"a": 0, "b": 0, "c": 0}
    for i in range(n // 3):
        m["a"] = m["a"] + 1
        m["b"] = m["b"] + 2
        m["c"] = m["c"] + m["a"]
    print(m["a"], m["b"], m["c"])


main(int(sys.argv[1]) if len(sys.argv) > 1 else 3000000)
