// The child side of the kill test: forks children that save the settings
// files and SIGKILLs them at random moments. A small process of its own, so
// that each fork is cheap.
#include <QByteArray>
#include <QFile>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/mytools.h"

using namespace gantrel;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Large enough that writing it takes many system calls, so kills land in the
// middle of a write as well as before and after one.
ConnectionTable connectionsOfRound(int round) {
    ConnectionTable t;
    for (int i = 0; i < 40; ++i)
        t[QString("plc-%1-%2").arg(i).arg(round)] = {QString("10.%1.%2.7").arg(round % 250).arg(i % 250),
                                                     QString::number(55000 + round % 1000)};
    return t;
}

PyValue defaultsOfRound(int round) {
    PyDict d;
    d.emplace_back(PyValue::str("round"), PyValue::integer(round));
    d.emplace_back(PyValue::str("path"), PyValue::str(std::string(400 + round % 97, 'a' + round % 26)));
    return PyValue::dict(std::move(d));
}

std::string entryOfRound(int round) { return "conn" + std::to_string(round % 5); }

// The child's whole life: one save of each file, then leave without running
// any exit handler of the parent's (the sanitizers' included).
[[noreturn]] void saveRound(int round) {
    bool ok = saveConnections(connectionsOfRound(round));
    ok = DeviceDefaults::developer()._savedefaults(QString::fromStdString(entryOfRound(round)),
                                                   defaultsOfRound(round)) &&
         ok;
    _exit(ok ? 0 : 3);
}

// Runs one round in a child; kills it after `delay` unless `delay` is negative.
// Returns the child's exit status as waitpid reports it.
int runRound(int round, std::chrono::microseconds delay) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) saveRound(round);
    if (pid < 0) return -1;
    if (delay.count() >= 0) {
        // The kill moment is the thing under test, not a wait for a condition.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "killsaver: %s\n", why.c_str());
    return 1;
}

}  // namespace

// killsaver HOME ROUNDS SEED: saves in ROUNDS children killed at random
// moments; exit 0 when every file was old or new content after each kill.
int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: killsaver HOME ROUNDS SEED");
    setHomedir(QString::fromLocal8Bit(argv[1]));
    const int rounds = std::atoi(argv[2]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const QString conns = savefile_connections();
    const QString dev = savefile_developer();

    // Complete rounds first: both files exist, and a round's length is known.
    std::vector<std::chrono::microseconds> lengths;
    for (int r = 0; r < 3; ++r) {
        auto start = std::chrono::steady_clock::now();
        int status = runRound(r, std::chrono::microseconds(-1));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("a save failed");
        lengths.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start));
    }
    std::sort(lengths.begin(), lengths.end());
    const auto span = lengths[1] + lengths[1] / 4;

    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> pick(0, span.count());
    PyValue defaults = DeviceDefaults::developer()._loaddefaults(std::nullopt);
    int kills = 0, finished = 0, unchanged = 0, replaced = 0;
    for (int round = 3; round < rounds + 3; ++round) {
        const QByteArray oldConns = fileBytes(conns);
        const QByteArray oldDev = fileBytes(dev);
        PyValue expectedDefaults = defaults;
        expectedDefaults.set(PyValue::str(entryOfRound(round)), defaultsOfRound(round));

        int status = runRound(round, std::chrono::microseconds(pick(rng)));
        if (WIFSIGNALED(status)) ++kills; else ++finished;
        const std::string at = " after round " + std::to_string(round);

        // Connections: the same bytes as before, or exactly the new table.
        if (fileBytes(conns) == oldConns) {
            ++unchanged;
        } else {
            ++replaced;
            if (get_connections() != connectionsOfRound(round))
                return fail("connections.dat is neither old nor new" + at);
        }
        // Defaults: the same bytes, or the old dictionary with this round's entry merged.
        if (fileBytes(dev) != oldDev) {
            PyValue now;
            if (readDictFile(dev, now) != ReadStatus::Ok || !(now == expectedDefaults))
                return fail("developer.dat is neither old nor new" + at);
            defaults = std::move(now);
        }
    }
    std::printf("kill test: %d rounds of %lld us at most, %d killed, %d finished; "
                "connections kept %d, replaced %d\n",
                kills + finished, static_cast<long long>(span.count()), kills, finished, unchanged,
                replaced);
    return kills > 0 ? 0 : fail("no child was killed");
}
