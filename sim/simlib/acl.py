"""IP access lists as the service stores them: "pattern,level" entries
separated by single spaces, a pattern being four octets of one to three
digits or '*'."""
import re

_OCTET = r"[0-9*]{1,3}"
_PATTERN = rf"{_OCTET}\.{_OCTET}\.{_OCTET}\.{_OCTET}"


def _entry_re(minlevel, maxlevel):
    return re.compile(rf"({_PATTERN}),([{minlevel}-{maxlevel}])")


def is_valid(text, minlevel, maxlevel):
    """True when `text` is an access list with levels minlevel..maxlevel.

    Surrounding white space is ignored, as the service strips it before it
    takes a list; inside, entries are separated by exactly one space."""
    if not isinstance(text, str):
        return False
    text = text.strip()
    if text == "":
        return True
    entry = _entry_re(minlevel, maxlevel)
    return all(entry.fullmatch(part) for part in text.split(" "))


def parse(text, minlevel, maxlevel):
    """The entries of a valid list as {pattern: level}; a later entry for
    the same pattern wins. Raises ValueError for an invalid list."""
    if not is_valid(text, minlevel, maxlevel):
        raise ValueError("acl format ist not okay - 1.2.3.4,0 5.6.7.8,1")
    entries = {}
    text = text.strip()
    if text:
        for part in text.split(" "):
            pattern, level = part.split(",", 1)
            entries[pattern] = int(level)
    return entries


def _pattern_re(pattern):
    return re.compile("".join(r"[0-9]{1,3}" if c == "*" else re.escape(c) for c in pattern))


def level_for(entries, address):
    """Level that the list grants `address`, or -1. More specific patterns
    (digits sort above '.' and '*') are tried first."""
    for pattern in sorted(entries, reverse=True):
        if _pattern_re(pattern).fullmatch(address):
            return entries[pattern]
    return -1
