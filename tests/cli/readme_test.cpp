// What the README promises of gantrelctl: its exit-code table is the
// program's, and its --json example has the shape a real run prints.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "cli/commands.h"
#include "cli/exitcode.h"
#include "ctl.h"

using namespace gantrel;
using namespace gantrel::test;

namespace {

// Returns the README from the "## gantrelctl" heading up to the next level-two heading, or to the
// end of the file when none follows. The open and the heading are checked with EXPECT rather than
// ASSERT, so a failure is recorded and the function still returns whatever text it found.
QString readmeSection() {
    QFile f(QStringLiteral(GANTREL_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("## gantrelctl"));
    EXPECT_GE(start, 0);
    // The search for the next heading starts past this section's own "## ". A negative end means
    // the section runs to the end of the file, and mid() then gets -1, which takes all the rest.
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 3);
    return text.mid(start, end < 0 ? -1 : end - start);
}

}  // namespace

TEST(CliReadme, ExitCodeTableIsTheProgramsOwn) {
    const QString section = readmeSection();
    // Matches only rows whose first cell is a single digit, so the table's header and separator
    // rows never match. MultilineOption makes ^ and $ anchor at each line instead of the whole
    // section.
    static const QRegularExpression row(QStringLiteral(R"(^\| (\d) \| (.+) \|$)"),
                                        QRegularExpression::MultilineOption);
    std::vector<std::pair<int, QString>> rows;
    for (auto it = row.globalMatch(section); it.hasNext();) {
        const auto m = it.next();
        rows.emplace_back(m.captured(1).toInt(), m.captured(2));
    }
    // Rows are compared by position. The README table must therefore list the codes in the same
    // order as cli::kExitCodes, with the meaning text spelled exactly alike.
    ASSERT_EQ(rows.size(), cli::kExitCodes.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, int(cli::kExitCodes[i].code));
        EXPECT_EQ(rows[i].second, QString::fromLatin1(cli::kExitCodes[i].meaning));
    }
}

TEST(CliReadme, JsonExampleHasTheShapeOfARealRun) {
    const QString section = readmeSection();
    // The example is the first block fenced as json in the section. The offset 8 is the length of
    // "```json\n", so the parsed text starts on the line after the fence.
    const qsizetype start = section.indexOf(QStringLiteral("```json\n"));
    ASSERT_GE(start, 0);
    const qsizetype end = section.indexOf(QStringLiteral("\n```"), start + 8);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(section.mid(start + 8, end - start - 8).toUtf8(), &error);
    ASSERT_TRUE(doc.isObject()) << error.errorString().toStdString();
    const QJsonObject example = doc.object();

    Simulator sim({"--log-interval", "0"});
    CtlHome home;
    // Saves the example's controller name as an alias for the simulator's address and port. The
    // run below can then use that very name with -c and resolve it through this temporary home.
    home.save({{example["controller"].toString(), {"127.0.0.1", QString::number(sim.port())}}});
    const CtlRun r = runCtl({"-c", example["controller"].toString(), "--json", "status"}, &home);
    ASSERT_EQ(r.code, 0) << r.describe();
    const QList<QJsonObject> objects = r.objects();
    ASSERT_EQ(objects.size(), 1);
    const QJsonObject real = objects[0];
    // keys() comes back sorted, so this compares the set of keys and not their order in the
    // example.
    EXPECT_EQ(real.keys(), example.keys());
    for (const QString& key : example.keys()) {
        // Every value must have the JSON type the example shows. Only address and port may also
        // differ in value, because they hold where the simulator listens.
        EXPECT_EQ(real[key].type(), example[key].type()) << key.toStdString();
        // Everything but where the controller is matches the simulator's demo.
        if (key != "address" && key != "port") EXPECT_EQ(real[key], example[key]) << key.toStdString();
    }
}

TEST(CliReadme, ManualAndCompletionKnowEveryCommandAndFlag) {
    QFile man(QStringLiteral(GANTREL_SOURCE_DIR "/resources/man/gantrelctl.1"));
    QFile completion(QStringLiteral(GANTREL_SOURCE_DIR "/resources/completion/gantrelctl"));
    ASSERT_TRUE(man.open(QIODevice::ReadOnly) && completion.open(QIODevice::ReadOnly));
    // The manual writes "-" as "\-".
    const QString manText = QString::fromUtf8(man.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const QString completionText = QString::fromUtf8(completion.readAll());
    for (const cli::Command& c : cli::commandTable()) {
        // Only the first word of a command's name is looked for, so a name with a subcommand is
        // found by its leading word. Commands and flags are matched as plain substrings of each
        // file.
        const QString first = c.shape.name.section(' ', 0, 0);
        EXPECT_TRUE(manText.contains(first)) << first.toStdString();
        EXPECT_TRUE(completionText.contains(first)) << first.toStdString();
        for (const QString& flag : c.shape.flags) {
            EXPECT_TRUE(manText.contains(flag)) << c.shape.name.toStdString() << " " << flag.toStdString();
            EXPECT_TRUE(completionText.contains(flag)) << c.shape.name.toStdString() << " " << flag.toStdString();
        }
    }
}
