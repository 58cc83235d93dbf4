#pragma once
// Memory of this process, as the benchmarks report it next to their timings.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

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

// Largest resident set so far, in KiB.
inline long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace gantrel::bench
