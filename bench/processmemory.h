#pragma once
// Memory of this process, as the benchmarks report it next to their timings.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace gantrel::bench {

// Resident set now, in KiB.
inline long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Starts the count of peakKb() afresh at the resident set now. Without it
// the peak of a child process includes the whole parent at the fork: the
// kernel keeps getrusage's maximum across fork and exec.
inline void resetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Largest resident set since the start or the last resetPeak(), in KiB
// (the kernel's high-water mark of this address space).
inline long peakKb() {
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kb);
        std::fclose(f);
    }
    if (kb >= 0) return kb;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace gantrel::bench
