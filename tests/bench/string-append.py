# String building: one character appended n times, then the length.
import sys


def main(n):
    s = ""
    for i in range(n):
        s += "x"
    print(len(s))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000000)
