#!/usr/bin/env python3
"""Zip archives shared with Python's zipfile module.

Python writes archives (stored and deflated entries, a directory entry,
one archive streamed so that its sizes come after the data, one with a
damaged CRC); a table run by the language runner unpacks them and checks
every entry, and zips files of its own, which Python then reads back and
tests.  Usage: run-python.py RUNNER... SOURCE-DIR, where RUNNER... is the
command that runs a table given after it (oxl-lang-runner, or the program
and run-table.oxl).
"""

import io
import os
import subprocess
import sys
import tempfile
import zipfile

ENTRIES = {
    "stored.txt": (b"stored as it is\n", zipfile.ZIP_STORED),
    "deflated.txt": (b"deflated " * 200, zipfile.ZIP_DEFLATED),
    "dir/inner.bin": (bytes(range(256)) * 4, zipfile.ZIP_DEFLATED),
}


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back into: it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def write_entries(z):
    z.writestr(zipfile.ZipInfo("dir/"), b"")
    for name, (data, method) in ENTRIES.items():
        z.writestr(name, data, compress_type=method)


def oxl_binary(data):
    return "#{" + data.hex().upper() + "}"


def main():
    runner, source = sys.argv[1:-1], sys.argv[-1]
    with tempfile.TemporaryDirectory(prefix="oxl-zip-py-") as tmp:
        made = os.path.join(tmp, "python.zip")
        with zipfile.ZipFile(made, "w") as z:
            write_entries(z)

        stream = Unseekable()
        with zipfile.ZipFile(stream, "w") as z:
            write_entries(z)
        streamed = os.path.join(tmp, "streamed.zip")
        with open(streamed, "wb") as f:
            f.write(stream.data)
        assert zipfile.ZipFile(streamed).getinfo("stored.txt").flag_bits & 8

        # The first entry's CRC, in its local header, damaged.
        damaged = bytearray(open(made, "rb").read())
        first = zipfile.ZipFile(made).getinfo("stored.txt")
        crc_at = first.header_offset + 14
        damaged[crc_at] ^= 0xFF
        damaged_path = os.path.join(tmp, "damaged.zip")
        with open(damaged_path, "wb") as f:
            f.write(damaged)

        out_dir = os.path.join(tmp, "out") + "/"
        oxlan_zip = os.path.join(tmp, "oxlan.zip")
        src_dir = os.path.join(tmp, "src") + "/"
        os.makedirs(src_dir + "nested")
        with open(src_dir + "top.txt", "wb") as f:
            f.write(b"top level " * 50)
        with open(src_dir + "nested/leaf.bin", "wb") as f:
            f.write(os.urandom(2000))

        checks = []
        for name, (data, _) in ENTRIES.items():
            checks.append(f'(read %{out_dir}{name}) = {oxl_binary(data)}')
        expected_block = " ".join(
            f"%{name} {oxl_binary(data)}" for name, (data, _) in ENTRIES.items())
        expected_damaged = " ".join(
            f"%{name} {oxl_binary(data)}" for name, (data, _) in ENTRIES.items()
            if name != first.filename)

        table = f"""
[
    for-each zp-name ["/src/main/host-zip.oxl" "/src/main/host-payload.oxl"] [
        transcode 'zp-code read to file! join copy {{{source}}} zp-name
        do intern zp-code
    ]
    action? :unzip
]   #[true]
[
    unzip/quiet %{out_dir} %{made}
    reduce [dir? %{out_dir}dir/ {" ".join(checks)}]
]   [#[true] #[true] #[true] #[true]]
[zp-got: copy [] unzip/quiet zp-got %{streamed} zp-got]
    [%dir/ _ {expected_block}]
[zp-got: copy [] unzip/quiet zp-got %{damaged_path} zp-got]
    [%dir/ _ {expected_damaged}]
[zip/deep %{oxlan_zip} %{src_dir}]   3
"""
        table_path = os.path.join(tmp, "table.oxl")
        with open(table_path, "w") as f:
            f.write(table)

        run = subprocess.run(runner + [table_path], capture_output=True, text=True)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            print("FAIL: the table failed")
            return 1
        if f"{first.filename} [bad crc32]" not in run.stdout:
            print("FAIL: the damaged entry was not reported as a bad crc32")
            return 1

        with zipfile.ZipFile(oxlan_zip) as z:
            bad = z.testzip()
            if bad is not None:
                print(f"FAIL: zipfile finds {bad} damaged")
                return 1
            names = sorted(z.namelist())
            if names != ["nested/", "nested/leaf.bin", "top.txt"]:
                print(f"FAIL: names {names}")
                return 1
            for name in ["nested/leaf.bin", "top.txt"]:
                if z.read(name) != open(src_dir + name, "rb").read():
                    print(f"FAIL: {name} reads back changed")
                    return 1
            methods = {i.filename: i.compress_type for i in z.infolist()}
            if methods["top.txt"] != 8 or methods["nested/leaf.bin"] != 0:
                print(f"FAIL: methods {methods}")
                return 1
    print("zip archives agree with Python's zipfile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
