"""Memory of this process, as the Python references report it (the same
measures as processmemory.h)."""
import resource


def rss_kb():
    """Resident set now, in KiB."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() // 1024


def reset_peak():
    """Starts peak_kb() afresh: getrusage's maximum survives fork and exec,
    so it would include the whole process that started this one."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def peak_kb():
    """Largest resident set since the start or reset_peak(), in KiB."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
