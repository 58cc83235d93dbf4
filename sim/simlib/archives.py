"""Archives made to order from a list of members, for downloads that hold
what no honest controller would: names that climb out, links, devices."""
import io
import tarfile
import zipfile

from . import wire

FORMATS = ("tar.gz", "tar", "tar.bz2", "tar.xz", "zip")
_TAR_TYPES = {
    "file": tarfile.REGTYPE,
    "dir": tarfile.DIRTYPE,
    "symlink": tarfile.SYMTYPE,
    "hardlink": tarfile.LNKTYPE,
    "fifo": tarfile.FIFOTYPE,
    "chardev": tarfile.CHRTYPE,
}


def _content(member):
    data = wire.decode_bytes(member, f"member {member.get('name')!r}")
    return str(member.get("text", "")).encode("utf-8") if data is None else data


def _tar(members, mode):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode, format=tarfile.GNU_FORMAT) as tar:
        for m in members:
            kind = m.get("type", "file")
            if kind not in _TAR_TYPES:
                raise ValueError(f"member type must be one of {', '.join(_TAR_TYPES)}")
            info = tarfile.TarInfo(str(m["name"]))
            info.type = _TAR_TYPES[kind]
            info.mode = int(m.get("mode", 0o755 if kind == "dir" else 0o644))
            info.linkname = str(m.get("target", ""))
            data = _content(m) if kind == "file" else b""
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data) if kind == "file" else None)
    return buf.getvalue()


def _zip(members):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for m in members:
            kind = m.get("type", "file")
            name = str(m["name"])
            if kind == "dir":
                zf.writestr(name if name.endswith("/") else name + "/", b"")
            elif kind in ("file", "symlink"):
                info = zipfile.ZipInfo(name)
                info.compress_type = zipfile.ZIP_DEFLATED
                if kind == "symlink":
                    # Unix mode in the high bits: a link whose content is its target.
                    info.create_system = 3
                    info.external_attr = 0o120777 << 16
                    zf.writestr(info, str(m.get("target", "")).encode("utf-8"))
                else:
                    info.external_attr = int(m.get("mode", 0o644)) << 16
                    zf.writestr(info, _content(m))
            else:
                raise ValueError("a ZIP member is a file, a dir or a symlink")
    return buf.getvalue()


def build(archive_format, members):
    """The archive bytes. Each member: {"name", "type" (file, dir, symlink,
    hardlink, fifo, chardev; default file), "text"/"hex"/"base64" (a file's
    content), "target" (of a link), "mode"}. Names are kept as given."""
    if archive_format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}")
    if not isinstance(members, list) or not all(isinstance(m, dict) and "name" in m for m in members):
        raise ValueError("members must be a list of objects with a name")
    if archive_format == "zip":
        return _zip(members)
    mode = {"tar": "w", "tar.gz": "w:gz", "tar.bz2": "w:bz2", "tar.xz": "w:xz"}[archive_format]
    return _tar(members, mode)
