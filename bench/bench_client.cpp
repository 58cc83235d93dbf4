// Client-side cost of one large byte-string reply (get_procimg, plcdownload):
// our ServiceClient against Python's xmlrpc.client and a bare libcurl fetch of
// the same bytes (the transfer floor), with and without gzip, in one run. The
// reply is served pre-encoded from memory by bench/client_payload_server.py.
//
// Usage: bench_client [SIZE_BYTES [RUNS]]   (default 32 MiB, 7 runs)
// Prints median times, ratios against the references, and peak memory
// growth of one call (measured in a fresh child process) as a multiple of
// the payload.
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "processmemory.h"
#include "service/serviceclient.h"
#include "service/timeout.h"
#include "service/xmlcodec.h"

using namespace gantrel;

namespace {

using bench::peakKb;
using bench::residentKb;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Median wall time of the runs; `cpu` gets the median processor time this
// process spent (the server is another process), a figure that a loaded
// machine disturbs far less.
double timeRuns(int runs, const std::function<void()>& once, double* cpu = nullptr) {
    once();  // warm-up: connection, page faults of the first buffers
    std::vector<double> t, c;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = cpuSeconds();
        auto start = std::chrono::steady_clock::now();
        once();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        c.push_back(cpuSeconds() - cpuStart);
    }
    if (cpu) *cpu = median(c);
    return median(t);
}

// A child process whose standard output we read line by line.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    std::string line() {
        char buf[512];
        return out && std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    void wait() {
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() {
        stop();
        if (out) std::fclose(out);
    }
};

const std::string kRequest = encodeCall("get_procimg", {});

size_t collect(char* data, size_t, size_t n, void* buffer) {
    static_cast<std::string*>(buffer)->append(data, n);
    return n;
}
size_t discard(char*, size_t, size_t n, void*) { return n; }

// One POST with libcurl, the body kept (for the general parse) or dropped.
void fetch(CURL* c, const std::string& url, std::string* body) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, kRequest.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(kRequest.size()));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, body ? &collect : &discard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    if (body) body->clear();
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("libcurl fetch failed");
}

// Child mode: one call, then the growth of peak memory over the resident
// size just before it.
int childMemory(const std::string& how, int port) try {
    setSocketTimeout(kTimeoutConnectedSeconds);
    long before = 0;
    size_t size = 0;
    if (how == "client") {
        ServiceClient client("127.0.0.1", port);
        before = residentKb();
        bench::resetPeak();
        size = client.call("get_procimg").asBytes().size();
    } else {
        CURL* c = curl_easy_init();
        std::string body;
        before = residentKb();
        bench::resetPeak();
        fetch(c, "http://127.0.0.1:" + std::to_string(port) + "/RPC2", &body);
        size = decodeResponse(body.data(), body.size()).asBytes().size();
        curl_easy_cleanup(c);
    }
    std::printf("%ld %zu\n", peakKb() - before, size);
    return 0;
} catch (const std::exception&) {
    std::printf("-1 0\n");
    return 1;
}

double childPeakRatio(const char* self, const std::string& how, int port, double payloadKb) {
    Child c({self, "--child-memory", how, std::to_string(port)});
    long kb = 0;
    size_t size = 0;
    std::sscanf(c.line().c_str(), "%ld %zu", &kb, &size);
    c.wait();
    return kb < 0 ? -1 : kb / payloadKb;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc == 4 && std::strcmp(argv[1], "--child-memory") == 0)
        return childMemory(argv[2], std::atoi(argv[3]));

    const long size = argc > 1 ? std::atol(argv[1]) : 32L << 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string self = argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];

    Child server({GANTREL_PYTHON, GANTREL_SOURCE_DIR "/bench/client_payload_server.py",
                  std::to_string(size)});
    int plainPort = 0, gzipPort = 0;
    long xmlSize = 0, gzipSize = 0;
    if (std::sscanf(server.line().c_str(), "%d %d %ld %ld", &plainPort, &gzipPort, &xmlSize,
                    &gzipSize) != 4) {
        std::fprintf(stderr, "bench_client: payload server did not start\n");
        return 1;
    }
    std::printf("payload %.1f MiB, reply XML %.1f MiB, gzip %.1f MiB, median of %d runs\n\n",
                size / 1048576.0, xmlSize / 1048576.0, gzipSize / 1048576.0, runs);
    setSocketTimeout(kTimeoutConnectedSeconds);

    std::printf("%-8s %10s %10s %10s %10s %9s %9s %9s %9s %9s\n", "", "curl s", "ours s",
                "whole s", "python s", "py/ours", "ours/curl", "cpu o/c", "mem ours", "mem whl");
    const double payloadKb = size / 1024.0;
    for (auto [label, port] : {std::pair{"plain", plainPort}, std::pair{"gzip", gzipPort}}) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/RPC2";
        CURL* c = curl_easy_init();
        double floorCpu = 0, oursCpu = 0;
        double floor = timeRuns(runs, [&] { fetch(c, url, nullptr); }, &floorCpu);
        std::string body;
        // The reply kept whole, then read: what streaming saves.
        double generic = -1;
        try {
            generic = timeRuns(runs, [&] {
                fetch(c, url, &body);
                if (decodeResponse(body.data(), body.size()).asBytes().size() !=
                    static_cast<size_t>(size))
                    throw std::runtime_error("wrong size");
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "whole-text decoding failed: %s\n", e.what());
        }
        body = std::string();
        curl_easy_cleanup(c);

        ServiceClient client("127.0.0.1", port);
        double ours = timeRuns(runs, [&] {
            if (client.call("get_procimg").asBytes().size() != static_cast<size_t>(size))
                throw std::runtime_error("wrong size");
        }, &oursCpu);

        Child py({GANTREL_PYTHON, GANTREL_SOURCE_DIR "/bench/client_python.py", url,
                  std::to_string(runs)});
        double python = 0;
        long pyKb = 0;
        std::sscanf(py.line().c_str(), "%lf %ld", &python, &pyKb);
        py.wait();

        double memOurs = childPeakRatio(self.c_str(), "client", port, payloadKb);
        double memGeneric = childPeakRatio(self.c_str(), "generic", port, payloadKb);
        std::printf("%-8s %10.3f %10.3f %10.3f %10.3f %8.2fx %8.2fx %8.2fx %8.2fx %8.2fx\n", label,
                    floor, ours, generic, python, python / ours, ours / floor, oursCpu / floorCpu,
                    memOurs, memGeneric);
        std::printf("%-8s python peak memory %.2fx payload\n", "", pyKb / payloadKb);
    }
    std::printf(
        "\ncurl: bare libcurl fetch, body dropped (transfer floor); ours: ServiceClient;\n"
        "whole: libcurl fetch of the whole text, then decodeResponse (no streaming);\n"
        "python: xmlrpc.client.ServerProxy; cpu o/c: processor time of ours / curl's (this\n"
        "process only: steadier than wall time on a loaded machine);\n"
        "mem: peak resident growth of one call / payload.\n"
        "Targets: py/ours >= 1.5, ours/curl <= 2.0, mem ours <= 1.3.\n");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_client: %s\n", e.what());
    return 1;
}
