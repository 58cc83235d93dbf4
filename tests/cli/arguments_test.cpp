// The command line before any controller is asked: options, targets and the
// combination of several controllers' exit codes.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/exitcode.h"
#include "cli/invocation.h"
#include "cli/targets.h"

using namespace gantrel;
using namespace gantrel::cli;

namespace {

// Wraps parseArguments with two lookups. The first maps a command name to the shape of the Command
// that findCommand returns, or to null when it finds none. The second offers the words get and set
// only after "hwconfig"; any other word gets an empty list.
Invocation parse(const QStringList& args) {
    return parseArguments(
        args,
        [](const QString& name) -> const CommandShape* {
            const Command* c = findCommand(name);
            return c ? &c->shape : nullptr;
        },
        [](const QString& word) { return word == "hwconfig" ? QStringList{"get", "set"} : QStringList{}; });
}

}  // namespace

// Options may stand on either side of the command word. Both "-c line1" and the glued form
// "-cline2" add a controller, kept in the order given, and "--timeout=3" sets the timeout to 3.
TEST(CliArguments, OptionsStandBeforeOrAfterTheCommand) {
    const Invocation a = parse({"-c", "line1", "--json", "status", "--watch", "-cline2", "--timeout=3"});
    EXPECT_EQ(a.command, "status");
    EXPECT_EQ(a.controllers, QStringList({"line1", "line2"}));
    EXPECT_TRUE(a.json);
    EXPECT_TRUE(a.has("--watch"));
    EXPECT_EQ(a.timeout, 3);
    // With no --jobs given, jobs keeps its default of 8.
    EXPECT_EQ(a.jobs, 8);

    // Here --jobs takes its value as the next argument instead of after "=".
    const Invocation b = parse({"--all", "--jobs", "2", "restart"});
    EXPECT_TRUE(b.all);
    EXPECT_EQ(b.jobs, 2);
    EXPECT_EQ(b.command, "restart");
}

// Each case must raise a UsageError whose message contains the case's text; a parse that returns
// normally is reported as a failure, showing the arguments that were accepted.
TEST(CliArguments, WrongUsageIsRefusedWithItsReason) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // Among these, "--timeout 0" shows that zero is not accepted as a whole number, and "status
    // -c" shows that -c still needs a value when it comes after the command.
    const Case cases[] = {
        {{}, "no command"},
        {{"-c", "x"}, "no command"},
        {{"status"}, "no controller"},
        {{"-c", "x", "--all", "status"}, "either -c or --all"},
        {{"-c", "x", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"-c", "x", "status", "extra"}, "usage: gantrelctl status"},
        {{"-c", "x", "start", "--watch"}, "start does not take --watch"},
        {{"-c", "x", "--timeout", "0", "status"}, "--timeout takes a whole number"},
        {{"-c", "x", "--jobs", "many", "status"}, "--jobs takes a whole number"},
        {{"-c", "x", "--json=yes", "status"}, "--json takes no value"},
        {{"-x", "-c", "x", "status"}, "unknown option -x"},
        {{"status", "-c"}, "-c needs a value"},
        {{"-c", "x", "hwconfig"}, "hwconfig takes one of: get, set"},
        {{"-c", "x", "hwconfig", "put", "f"}, "hwconfig takes one of: get, set"},
        {{"-c", "x", "hwconfig", "get"}, "usage: gantrelctl hwconfig get FILE"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.args);
            // Only reached when parse did not throw.
            ADD_FAILURE() << c.args.join(' ').toStdString() << " was accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.args.join(' ').toStdString() << ": " << e.what();
        }
    }
}

// Unlike the "no command" and "no controller" cases, --help and --version parse without any -c or
// command.
TEST(CliArguments, HelpAndVersionNeedNoController) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

// With no port, the port is 55123, and only 1 to 65535 is accepted, so 0 and 65536 are refused. An
// IPv6 address must be in brackets, so a bare "::1" is refused. The label keeps the exact text
// that was given.
TEST(CliTargets, HostAndPortForms) {
    struct Case {
        const char* text;
        const char* address;  // nullptr: refused
        int port;
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5", 55123},
        {"10.0.0.5:8000", "10.0.0.5", 8000},
        {"plc-7.example.org:1", "plc-7.example.org", 1},
        {"[::1]:9000", "::1", 9000},
        {"[fe80::1]", "fe80::1", 55123},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:", nullptr, 0},
        {"ho st", nullptr, 0},
        {"host/path", nullptr, 0},
        {"::1", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto t = cli::parseHostPort(c.text);
        // A null address marks a form that parseHostPort must refuse.
        if (!c.address) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->address, c.address);
        EXPECT_EQ(t->port, c.port);
        EXPECT_EQ(t->label, c.text);
    }
}

TEST(CliTargets, SavedNamesComeFirstAndAllTakesTheDisplayOrder) {
    ConnectionTable table;
    table["beta"] = {"10.0.0.2", "55123"};
    // The port "055124" is read as 55124, as the check on all[1] below shows.
    table["Alpha"] = {"10.0.0.1", "055124"};
    table["10.0.0.9"] = {"192.168.1.9", "1"};
    // "broken" has a port that is not a number. It still resolves, but it carries a problem, so
    // that controller fails on its own.
    table["broken"] = {"10.0.0.3", "port"};

    const auto some = resolveTargets({"10.0.0.9", "beta", "10.0.0.7:2", "beta"}, false, table);
    ASSERT_EQ(some.size(), 3u);  // beta once
    EXPECT_EQ(some[0].address, "192.168.1.9");  // the saved name wins over the address form
    EXPECT_EQ(some[1].label, "beta");
    EXPECT_EQ(some[2].port, 2);

    const auto all = resolveTargets({}, true, table);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].label, "10.0.0.9");
    EXPECT_EQ(all[1].label, "Alpha");
    EXPECT_EQ(all[1].port, 55124);
    EXPECT_EQ(all[2].label, "beta");
    EXPECT_EQ(all[3].label, "broken");
    EXPECT_FALSE(all[3].problem.isEmpty());  // fails on its own, not the others

    // A name that is neither saved nor a valid host form throws, and so does --all with an empty
    // table.
    EXPECT_THROW(resolveTargets({"no such/name"}, false, table), UsageError);
    EXPECT_THROW(resolveTargets({}, true, {}), UsageError);
}

// When every code is the same, the result is that code; when the codes are mixed, the result is
// Failed. So Success plus NoConnection gives Failed.
TEST(CliExitCodes, SeveralControllersCombine) {
    using E = ExitCode;
    struct Case {
        std::vector<E> codes;
        E combined;
    };
    const Case cases[] = {
        {{E::Success}, E::Success},
        {{E::Success, E::Success}, E::Success},
        {{E::NoConnection}, E::NoConnection},
        {{E::Refused, E::Refused}, E::Refused},
        {{E::Success, E::NoConnection}, E::Failed},
        {{E::Refused, E::NoConnection}, E::Failed},
        {{E::Failed, E::Success}, E::Failed},
    };
    for (const Case& c : cases) EXPECT_EQ(combinedExitCode(c.codes), c.combined);
}
