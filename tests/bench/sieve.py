# The sieve of Eratosthenes over a list of logic values: primes up to n.
import sys


def main(n):
    flags = [True] * (n + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= n:
        if flags[i]:
            j = i * i
            while j <= n:
                flags[j] = False
                j += i
        i += 1
    count = 0
    for f in flags:
        if f:
            count += 1
    print(count)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 2000000)
