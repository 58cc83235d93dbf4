"""Builds the archives the transfer tests read, with CPython's own tarfile
and zipfile: well-formed ones, and hostile ones that try to write outside the
folder they are extracted into.

usage: archives.py KIND OUTPUT [OUTSIDE]
"""
import io
import stat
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


def prog_zip(out):
    """A program under one folder with its configuration beside it."""
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("prog/main.py", b"m\n")
        z.writestr("prog/lib/x.py", b"x\n")
        z.writestr("prog.rsc", b"<rsc>\x00\xff")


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
    elif kind == "prog_zip":
        prog_zip(out)
    elif kind == "empty":
        empty(out, rest[0])
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
