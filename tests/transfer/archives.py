"""Builds the archives the transfer tests read, with CPython's own tarfile
and zipfile: well-formed ones, and hostile ones that try to write outside the
folder they are extracted into.

usage: archives.py KIND OUTPUT [ARGS...]
"""
import bz2
import gzip
import io
import lzma
import stat
import struct
import sys
import tarfile
import zipfile


def add(tar, name, data=b"", mode=0o644, **kw):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    for key, value in kw.items():
        setattr(info, key, value)
    tar.addfile(info, io.BytesIO(data) if data else None)


def special(tar, name, kind, **kw):
    info = tarfile.TarInfo(name)
    info.type = kind
    for key, value in kw.items():
        setattr(info, key, value)
    tar.addfile(info)


def hostile_tar(out, outside, compression=""):
    with tarfile.open(out, "w" + (":" + compression if compression else "")) as tar:
        add(tar, "good.py", b"good\n")
        add(tar, "../climb.py", b"x")
        add(tar, "sub/../../climb2.py", b"x")
        add(tar, outside + "/absolute.py", b"x")
        special(tar, "lnk", tarfile.SYMTYPE, linkname=outside)
        add(tar, "lnk/through.py", b"through\n")
        special(tar, "hard", tarfile.LNKTYPE, linkname=outside + "/victim")
        special(tar, "pipe", tarfile.FIFOTYPE)
        special(tar, "dev", tarfile.CHRTYPE, devmajor=1, devminor=3)
        add(tar, "suid.py", b"suid\n", mode=0o6777)
        add(tar, "existinglink", b"replaced\n")
        add(tar, "existingdirlink/x.py", b"x")
        add(tar, "sub/deep/ok.py", b"deep\n")


def hostile_zip(out, outside):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("good.py", b"good\n")
        z.writestr("../climb.py", b"x")
        z.writestr(outside + "/absolute.py", b"x")
        link = zipfile.ZipInfo("lnk")
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        link.create_system = 3
        z.writestr(link, outside)
        z.writestr("lnk/through.py", b"through\n")
        z.writestr("back\\slash.py", b"x")
        z.writestr("existinglink", b"replaced\n")
        z.writestr("existingdirlink/x.py", b"x")
        z.writestr("sub/deep/ok.py", b"deep\n")


def huge_tar(out, size):
    with tarfile.open(out, "w:gz") as tar:
        add(tar, "small.py", b"s")
        add(tar, "huge.bin", b"\0" * size)


def service_tar(out):
    """What the service sends for a "tar" download."""
    with tarfile.open(out, "w:gz") as tar:
        special(tar, "sorbel", tarfile.DIRTYPE, mode=0o755)
        add(tar, "sorbel/main.py", b"print('main')\n")
        special(tar, "sorbel/lib", tarfile.DIRTYPE, mode=0o755)
        add(tar, "sorbel/lib/io.py", b"io\n")
        add(tar, "sorbel/../escape.py", b"x")


def vcs_tar(out):
    """A service TAR with executable files and version-control folders."""
    with tarfile.open(out, "w:gz") as tar:
        special(tar, "sorbel", tarfile.DIRTYPE, mode=0o755)
        add(tar, "sorbel/main.py", b"print('main')\n", mode=0o755)
        add(tar, "sorbel/run.sh", b"#!/bin/sh\n", mode=0o775)
        add(tar, "sorbel/.git/hooks/post-checkout", b"#!/bin/sh\nevil\n", mode=0o755)
        add(tar, "sorbel/lib/.hg/hgrc", b"[hooks]\n")
        add(tar, "sorbel/.svn/entries", b"x")
        add(tar, "sorbel/lib/io.py", b"io\n")


def refused_only_tar(out):
    """Members that are all left out: a link, a FIFO and a climbing name."""
    with tarfile.open(out, "w:gz") as tar:
        special(tar, "main.py", tarfile.SYMTYPE, linkname="/etc/passwd")
        special(tar, "pipe", tarfile.FIFOTYPE)
        add(tar, "../climb.py", b"x")


def not_utf8_tar(out):
    """Two members whose names differ only in a byte that is not UTF-8."""
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT, encoding="utf-8",
                      errors="surrogateescape") as tar:
        add(tar, "bad\udcff.py", b"first\n")
        add(tar, "bad\udcfe.py", b"second\n")
        add(tar, "good.py", b"good\n")


def prog_zip(out):
    """A program under one folder with its configuration beside it."""
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("prog/main.py", b"m\n")
        z.writestr("prog/lib/x.py", b"x\n")
        z.writestr("prog.rsc", b"<rsc>\x00\xff")


def damaged_tar(out, compression=""):
    """Three members; the second header's checksum has one bit flipped."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as tar:
        for name in ("a.py", "b.py", "c.py"):
            add(tar, name, (name * 10).encode())
    data = bytearray(buf.getvalue())
    data[1024 + 148] ^= 0x01
    if compression:
        data = {"gz": gzip.compress, "bz2": bz2.compress, "xz": lzma.compress}[compression](bytes(data))
    with open(out, "wb") as f:
        f.write(data)


def tgz_fault(out, fault):
    """A program TAR in a gzip stream that is wrong in one way only: a flipped
    CRC or length in the trailer, bytes after the stream, a cut stream, a
    second member whose CRC is wrong, or a malformed pax record inside."""
    buf = io.BytesIO()
    fmt = tarfile.PAX_FORMAT
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tar:
        info = tarfile.TarInfo("main.py")
        data = b"print('main')\n" * 40
        info.size = len(data)
        if fault == "pax":
            info.pax_headers = {"comment": "checked"}
        tar.addfile(info, io.BytesIO(data))
        add(tar, "lib/io.py", b"io\n")
    plain = bytearray(buf.getvalue())
    if fault == "pax":
        at = plain.find(b" comment=checked")
        plain[at - 2:at] = b"zz"
    gz = bytearray(gzip.compress(bytes(plain)))
    if fault == "crc":
        gz[-8] ^= 0x01
    elif fault == "length":
        gz[-4] ^= 0x01
    elif fault == "trailing":
        gz += b"garbage\n"
    elif fault == "cut_trailer":
        gz = gz[:-4]
    elif fault == "cut_early":
        gz = gz[:40]
    elif fault == "bad_second_member":
        second = bytearray(gzip.compress(b"\0" * 1024))
        second[-8] ^= 0x01
        gz += second
    elif fault == "two_members":
        gz += gzip.compress(b"\0" * 1024)
    with open(out, "wb") as f:
        f.write(gz)


def understated_zip(out, size, where):
    """A deflated member of `size` zero bytes whose uncompressed size says 10,
    in the central directory only ("cd") or in the local header too ("both")."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("small.py", b"s")
        z.writestr("big.bin", b"\0" * size)
    data = bytearray(buf.getvalue())
    local = data.find(b"PK\x03\x04", 1)
    central = data.find(b"PK\x01\x02")
    central = data.find(b"PK\x01\x02", central + 1)
    struct.pack_into("<I", data, central + 24, 10)
    if where == "both":
        struct.pack_into("<I", data, local + 22, 10)
    with open(out, "wb") as f:
        f.write(data)


def renamed_zip(out):
    """The central directory names the member other.py, its local header main.py."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("main.py", b"m\n")
    data = bytearray(buf.getvalue())
    central = data.find(b"PK\x01\x02")
    at = data.find(b"main.py", central)
    data[at:at + 7] = b"othr.py"
    with open(out, "wb") as f:
        f.write(data)


def many_tar(out, count):
    """`count` empty files: nothing against the byte caps."""
    with tarfile.open(out, "w:gz") as tar:
        for i in range(count):
            add(tar, "f%d" % i)


def deep_tar(out, levels):
    """One file below `levels` folders of 200-character names."""
    with tarfile.open(out, "w:gz") as tar:
        add(tar, "/".join(["d" * 200] * levels) + "/x.py", b"x")


def oversized_tar(out):
    """A header that declares a member one byte over 1 GiB, without its data."""
    info = tarfile.TarInfo("huge.bin")
    info.size = (1 << 30) + 1
    with open(out, "wb") as f:
        f.write(info.tobuf(format=tarfile.GNU_FORMAT))


def empty(out, kind):
    if kind == "zip":
        zipfile.ZipFile(out, "w").close()
    else:
        tarfile.open(out, "w" + kind).close()


def main():
    kind, out = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    if kind == "hostile_tar":
        hostile_tar(out, rest[0], rest[1] if len(rest) > 1 else "")
    elif kind == "hostile_zip":
        hostile_zip(out, rest[0])
    elif kind == "huge_tar":
        huge_tar(out, int(rest[0]))
    elif kind == "service_tar":
        service_tar(out)
    elif kind == "vcs_tar":
        vcs_tar(out)
    elif kind == "refused_only_tar":
        refused_only_tar(out)
    elif kind == "not_utf8_tar":
        not_utf8_tar(out)
    elif kind == "prog_zip":
        prog_zip(out)
    elif kind == "damaged_tar":
        damaged_tar(out, rest[0] if rest else "")
    elif kind == "tgz_fault":
        tgz_fault(out, rest[0])
    elif kind == "understated_zip":
        understated_zip(out, int(rest[0]), rest[1])
    elif kind == "renamed_zip":
        renamed_zip(out)
    elif kind == "many_tar":
        many_tar(out, int(rest[0]))
    elif kind == "deep_tar":
        deep_tar(out, int(rest[0]))
    elif kind == "oversized_tar":
        oversized_tar(out)
    elif kind == "empty":
        empty(out, rest[0])
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
