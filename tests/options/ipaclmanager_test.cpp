// The access-list model: the format check, rendering, lookup and files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>
#include <unistd.h>

#include "options/shared/ipaclmanager.h"
#include "support/files.h"

using gantrel::IpAclManager;

namespace {

// Every refused list throws this one message, whatever text was refused. It is compared character
// for character.
const char* const kFormatError = "acl format ist not okay - 1.2.3.4,0 5.6.7.8,1";

// The format rule stated independently: the whole-text expression matches
// and every space-separated piece is one entry. Usable for short texts only.
bool referenceCheck(const IpAclManager& model, const QString& text) {
    const QRegularExpression whole(QRegularExpression::anchoredPattern(model.regex_acl()));
    if (!whole.match(text).hasMatch())
        return false;
    const QRegularExpression one(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(([\d\*]{1,3}\.){3}[\d\*]{1,3},\d)")));
    for (const QString& piece : text.split(u' ', Qt::SkipEmptyParts))
        if (!one.match(piece).hasMatch())
            return false;
    return true;
}

QString readFile(const QString& path) {
    return QString::fromUtf8(gantrel::test::readFileBytes(path, "<unreadable>"));
}

void writeFile(const QString& path, const QByteArray& content) {
    gantrel::test::writeFileBytes(path, content);
}

// Entry i is "(i/256).(i%256).*.1*,(i%5)". For example, i = 9999 gives "39.15.*.1*,4". All
// patterns stay distinct while i is below 65536.
QString entriesText(int n) {
    QStringList entries;
    for (int i = 0; i < n; ++i)
        entries << QStringLiteral("%1.%2.*.1*,%3").arg(i / 256).arg(i % 256).arg(i % 5);
    return entries.join(u' ');
}

}  // namespace

// A negative minimum or a maximum above 9 throws its own message. An inverted range throws with an
// empty message.
TEST(IpAclManagerLevels, RefusesLevelsOutsideTheRange) {
    struct Case {
        int min, max;
        const char* message;
    };
    const Case cases[] = {
        {-1, 4, "minlevel must be 0 or more"},
        {-1, 10, "minlevel must be 0 or more"},
        {0, 10, "maxlevel maximum is 9"},
        {3, 2, ""},
        {9, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        try {
            IpAclManager model(c.min, c.max);
            ADD_FAILURE() << "levels were accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Ranges of a single level are accepted, at both ends of 0 to 9.
    for (auto [min, max] : {std::pair{0, 0}, {0, 9}, {9, 9}, {2, 3}})
        EXPECT_NO_THROW(IpAclManager(min, max));
}

TEST(IpAclManagerLevels, FormatExpressionCarriesTheLevels) {
    // The maximum level becomes the character class [0-max]. Since the level is a single digit, a
    // maximum above 9 could not be written this way.
    EXPECT_EQ(IpAclManager(0, 4).regex_acl(), QStringLiteral(R"((([\d\*]{1,3}\.){3}[\d\*]{1,3},[0-4] ?)*)"));
    EXPECT_EQ(IpAclManager(0, 1).regex_acl(), QStringLiteral(R"((([\d\*]{1,3}\.){3}[\d\*]{1,3},[0-1] ?)*)"));
}

TEST(IpAclManagerFormat, LoadaclChecksTheTextAsPassed) {
    struct Case {
        int max;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {4, "", true},
        {4, "1.2.3.4,0", true},
        {4, "1.2.3.4,0 5.6.7.8,1", true},
        {4, "1.2.3.4,0 ", true},            // one space may follow the last entry
        {4, "1.2.3.4,0  ", false},          // two may not
        {4, " 1.2.3.4,0", false},           // nor lead
        {4, " ", false},
        {4, "1.2.3.4,0  5.6.7.8,1", false},  // two spaces between entries
        {4, "1.2.3.4,05.6.7.8,1", false},    // entries touching
        {4, "1.2.3.4,4", true},
        {4, "1.2.3.4,5", false},
        {1, "1.2.3.4,1", true},
        {1, "1.2.3.4,2", false},
        {4, "999.999.999.999,0", true},      // octet values are not limited
        {4, "1*.*.**1.*9*,2", true},         // digits and stars mix
        {4, "1234.1.1.1,0", false},
        {4, "1.2.3,0", false},
        {4, "1.2.3.4.5,0", false},
        {4, "1..3.4,0", false},
        {4, "1.2.3.4", false},
        {4, "1.2.3.4,", false},
        {4, "1.2.3.4,10", false},
        {4, "1.2.3.4;0", false},
        {4, "a.b.c.d,0", false},
        {4, "1.2.3.4,0\t", false},
        {4, "1.2.3.4,0\n", false},
        {4, "\u0661.2.3.4,0", false},        // a non-ASCII digit is no digit here
        {4, "1.2.3.4,0 5.6.7.8,9", false},   // one bad entry refuses the whole text
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" levels 0.." << c.max);
        // The model starts from a known list, so a refused text can be shown to leave it
        // unchanged.
        IpAclManager model(0, c.max, QStringLiteral("9.9.9.9,1"));
        // loadacl, checkFormat and the independent rule must all give the same answer for each
        // case.
        EXPECT_EQ(model.loadacl(text), c.ok);
        EXPECT_EQ(model.checkFormat(text), c.ok);
        EXPECT_EQ(referenceCheck(model, text), c.ok);
        if (!c.ok)
            EXPECT_EQ(model.acl(), QStringLiteral("9.9.9.9,1"));  // unchanged
    }
}

TEST(IpAclManagerFormat, EntryWalkAgreesWithTheWholeTextExpression) {
    // Random short texts over the list alphabet: the entry-by-entry check must
    // decide exactly like the whole-text expression plus the split rule.
    const QString alphabet = QStringLiteral("1122**.....,,,,   0459a");
    // The fixed seed yields the same texts on every run, so a failing text can be reproduced.
    QRandomGenerator rng(20240611);
    IpAclManager model(0, 4);
    int accepted = 0;
    for (int round = 0; round < 40000; ++round) {
        QString text;
        // Lengths stay between 0 and 39, which keeps the reference expression on short texts.
        const int len = rng.bounded(40);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng.bounded(alphabet.size())];
        // Half of the rounds start from a valid list and damage one character,
        // so that accepted texts are frequent too.
        if (round % 2) {
            // The valid base list ends with one space, which is itself allowed.
            text = QStringLiteral("1.2.3.4,0 5.*.7.8,1 10.0.0.1*,4 ");
            // The replacement character is drawn from the same alphabet, so the text may also come
            // out unchanged and still be valid.
            text[rng.bounded(text.size())] = alphabet[rng.bounded(alphabet.size())];
            // Chopping the last character drops the trailing space, so lists without one are
            // covered too.
            if (rng.bounded(2))
                text.chop(1);
        }
        const bool expected = referenceCheck(model, text);
        accepted += expected;
        ASSERT_EQ(model.checkFormat(text), expected) << '"' << text.toStdString() << '"';
    }
    // The threshold guards against the random texts almost all being refused, which would make the
    // agreement check say little.
    EXPECT_GT(accepted, 1000);
}

TEST(IpAclManagerFormat, SurroundingSpacesThroughAclButNotThroughLoadacl) {
    IpAclManager model(0, 4);
    // setAcl trims surrounding white space, including tabs and newlines, before checking. loadacl
    // checks the text exactly as passed.
    model.setAcl(QStringLiteral(" 1.2.3.4,0 "));
    EXPECT_EQ(model.acl(), QStringLiteral("1.2.3.4,0"));
    model.setAcl(QStringLiteral("\t 5.6.7.8,1  \n"));
    EXPECT_EQ(model.acl(), QStringLiteral("5.6.7.8,1"));

    EXPECT_FALSE(model.loadacl(QStringLiteral(" 1.2.3.4,0 ")));
    EXPECT_TRUE(model.loadacl(QStringLiteral("1.2.3.4,0 ")));
    EXPECT_FALSE(model.loadacl(QStringLiteral("1.2.3.4,0  ")));
    // The last accepted text had one trailing space, but the rendering has none.
    EXPECT_EQ(model.acl(), QStringLiteral("1.2.3.4,0"));
}

TEST(IpAclManagerFormat, RefusedTextThrowsAndChangesNothing) {
    IpAclManager model(0, 4, QStringLiteral("10.0.0.*,2"));
    ASSERT_EQ(model.get_acllevel(QStringLiteral("10.0.0.7")), 2);
    for (const char* bad : {"1.2.3.4,5", "1.2.3.4,0  5.6.7.8,1", "garbage"}) {
        try {
            // Each refused text throws, and both the list and the lookup result stay as before.
            model.setAcl(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), kFormatError);
        }
        EXPECT_EQ(model.acl(), QStringLiteral("10.0.0.*,2"));
        EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.7")), 2);
    }
    try {
        // A refused list passed to the constructor throws the same message.
        IpAclManager refused(0, 1, QStringLiteral("1.2.3.4,2"));
        ADD_FAILURE() << "construction accepted a bad list";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), kFormatError);
    }
}

TEST(IpAclManagerRendering, SortsByPatternTextAndDropsRepeats) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"5.6.7.8,1 1.2.3.4,0", "1.2.3.4,0 5.6.7.8,1"},
        {"1.2.3.4,1 1.2.3.4,2", "1.2.3.4,2"},  // a later entry overrides
        {"1.2.3.4,2 9.9.9.9,0 1.2.3.4,1", "1.2.3.4,1 9.9.9.9,0"},
        // by character code: "*" < "." < digits
        {"2.0.0.0,0 10.0.0.0,1 *.0.0.0,2 1.0.0.0,3 1*.0.0.0,4",
         "*.0.0.0,2 1*.0.0.0,4 1.0.0.0,3 10.0.0.0,1 2.0.0.0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        IpAclManager model(0, 4, QString::fromUtf8(c.in));
        EXPECT_EQ(model.acl(), QString::fromUtf8(c.out));
        QStringList iterated;
        // Iterating the model yields (pattern, level) pairs in the rendered order.
        for (const auto& [pattern, level] : model)
            iterated << pattern + u',' + QString::number(level);
        EXPECT_EQ(iterated.join(u' '), QString::fromUtf8(c.out));
        // The rendering is itself a list that renders the same.
        IpAclManager again(0, 4, model.acl());
        EXPECT_EQ(again.entries(), model.entries());
    }
}

// An exact pattern outranks a starred one, and 10.1.*.* outranks 10.*.*.*, which outranks *.*.*.*.
// An address that no pattern matches gives -1.
TEST(IpAclManagerLookup, SpecificEntriesWinOverWildcards) {
    IpAclManager model(0, 4, QStringLiteral("10.0.0.5,3 10.0.0.*,1"));
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.5")), 3);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.6")), 1);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("11.0.0.5")), -1);

    model.setAcl(QStringLiteral("*.*.*.*,0 10.*.*.*,2 10.1.*.*,4"));
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.1.200.3")), 4);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.2.0.1")), 2);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("192.168.0.1")), 0);
}

TEST(IpAclManagerLookup, StarMatchesOneToThreeDigits) {
    // "1*" needs a 1 followed by one to three digits. So "10" and "1999" match, while "1" and
    // "19999" do not. The last part "*" takes one to three digits, so "1000" is refused.
    IpAclManager model(0, 4, QStringLiteral("1*.0.0.*,2"));
    struct Case {
        const char* address;
        int level;
    };
    const Case cases[] = {
        {"10.0.0.1", 2},   {"1999.0.0.255", 2}, {"1.0.0.1", -1},     {"19999.0.0.1", -1},
        {"20.0.0.1", -1},  {"10.0.0.1000", -1}, {"10.0.0.", -1},     {"10x0.0.1", -1},
        {"", -1},          {"not an address", -1}, {"10.0.0.1 ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model.get_acllevel(QString::fromUtf8(c.address)), c.level) << c.address;
    // With an empty list, every lookup gives -1.
    EXPECT_EQ(IpAclManager(0, 4).get_acllevel(QStringLiteral("1.2.3.4")), -1);
}

TEST(IpAclManagerLookup, EveryNewListEmptiesTheCache) {
    IpAclManager model(0, 4, QStringLiteral("10.0.0.5,3"));
    // The comment on the next line says found levels are cached and misses are not.
    ASSERT_EQ(model.get_acllevel(QStringLiteral("10.0.0.5")), 3);  // cached now
    ASSERT_EQ(model.get_acllevel(QStringLiteral("10.0.0.6")), -1);  // misses are not

    ASSERT_TRUE(model.loadacl(QStringLiteral("10.0.0.*,1")));
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.5")), 1);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.6")), 1);

    model.setAcl(QStringLiteral("10.0.0.5,4"));
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.5")), 4);
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.6")), -1);

    // An empty text is a valid list. Loading it empties the list and clears the cache.
    ASSERT_TRUE(model.loadacl(QString()));
    EXPECT_EQ(model.get_acllevel(QStringLiteral("10.0.0.5")), -1);
}

TEST(IpAclManagerLarge, TenThousandEntries) {
    const QString text = entriesText(10000);
    IpAclManager model(0, 4);
    ASSERT_TRUE(model.loadacl(text));
    EXPECT_EQ(model.size(), 10000u);
    // A trailing space is allowed, so the rendering plus one space parses back to the same 10000
    // entries.
    IpAclManager again(0, 4, model.acl() + u' ');
    EXPECT_EQ(again.entries(), model.entries());
    EXPECT_EQ(model.get_acllevel(QStringLiteral("39.15.200.17")), (39 * 256 + 15) % 5);

    // A fault at the very end still refuses the whole text.
    EXPECT_FALSE(model.loadacl(text + QStringLiteral(" 1.2.3.4,7")));
    // Two trailing spaces are refused just like a bad level, and the size stays 10000.
    EXPECT_FALSE(model.loadacl(text + QStringLiteral("  ")));
    EXPECT_EQ(model.size(), 10000u);
}

TEST(IpAclManagerLarge, MegabyteOfGarbageIsRefused) {
    IpAclManager model(0, 4, QStringLiteral("1.2.3.4,0"));
    // Each text is about a mebibyte: letters, spaces before a letter, one long run of digits,
    // touching entries, and valid entries followed by a '#'.
    const QString garbage[] = {
        QString(1 << 20, u'x'),
        QString(1 << 20, u' ') + u'x',
        QString(1 << 20, u'1'),
        QStringLiteral("1.2.3.4,0").repeated((1 << 20) / 9),  // touching entries
        QStringLiteral("1.2.3.4,0 ").repeated((1 << 20) / 10) + u'#',
    };
    for (const QString& text : garbage) {
        EXPECT_FALSE(model.loadacl(text));
        EXPECT_THROW(model.setAcl(text), std::invalid_argument);
    }
    EXPECT_EQ(model.acl(), QStringLiteral("1.2.3.4,0"));

    // Only white space: loadacl refuses it, while setting the list trims it
    // to the empty list.
    const QString spaces(1 << 20, u' ');
    // loadacl refuses the spaces because of the leading space. setAcl trims them away and so
    // yields the empty list.
    EXPECT_FALSE(model.loadacl(spaces));
    model.setAcl(spaces);
    EXPECT_TRUE(model.empty());
}

class IpAclManagerFiles : public testing::Test {
protected:
    // QTemporaryDir removes its directory and the files in it when the fixture is destroyed.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(IpAclManagerFiles, CommentsAndBlankLinesLoadLikeOneLine) {
    const QString file = path("acl.conf");
    // '#' starts a comment that runs to the end of the line, even after an entry. Blank lines,
    // tab-only lines and CRLF line ends are all accepted. The entries across lines are joined into
    // one list.
    writeFile(file,
              "# XML-RPC Access Control List (acl)\n"
              "# One entry per Line IPADRESS,LEVEL\n"
              "#\n"
              "\n"
              "   5.6.7.8,1   # the office\n"
              "\t\n"
              "1.2.3.4,0 10.0.0.*,4\r\n"
              "#1.1.1.1,3\n"
              "1.2.3.4,2");  // no newline at the end; overrides the earlier entry
    IpAclManager model(0, 4);
    ASSERT_TRUE(model.loadaclfile(file));
    IpAclManager oneLine(0, 4, QStringLiteral("5.6.7.8,1 1.2.3.4,0 10.0.0.*,4 1.2.3.4,2"));
    EXPECT_EQ(model.entries(), oneLine.entries());
    // A successful load remembers the file's name.
    EXPECT_EQ(model.filename(), file);
}

TEST_F(IpAclManagerFiles, RefusedOrMissingFileChangesNothing) {
    const QString good = path("good.conf");
    writeFile(good, "1.2.3.4,1\n");
    IpAclManager model(0, 1);
    ASSERT_TRUE(model.loadaclfile(good));
    ASSERT_EQ(model.get_acllevel(QStringLiteral("1.2.3.4")), 1);

    const QString bad = path("bad.conf");
    writeFile(bad, "1.2.3.4,1\n5.6.7.8,2\n");  // level 2 is out of range
    const QString empty = path("empty.conf");
    writeFile(empty, "# nothing\n\n");
    // A bad level, a missing file and a directory are each refused. The list, the remembered name
    // and the lookup all keep the good file's state.
    for (const QString& refused : {bad, path("missing.conf"), dir.path()}) {
        EXPECT_FALSE(model.loadaclfile(refused)) << refused.toStdString();
        EXPECT_EQ(model.acl(), QStringLiteral("1.2.3.4,1"));
        EXPECT_EQ(model.filename(), good);
        EXPECT_EQ(model.get_acllevel(QStringLiteral("1.2.3.4")), 1);
    }
    // A file of comments only is a valid, empty list.
    EXPECT_TRUE(model.loadaclfile(empty));
    EXPECT_EQ(model.acl(), QString());
    EXPECT_EQ(model.filename(), empty);
}

TEST_F(IpAclManagerFiles, WritesHeaderAndOneEntryPerLine) {
    const QString file = path("xmlrpc.conf");
    writeFile(file, "old content that is replaced\n");
    IpAclManager model(0, 4, QStringLiteral("5.6.7.8,1 1.2.3.4,0"));
    // The given kind is written into the first header line. The entries follow in sorted order,
    // one per line, and replace the old content.
    ASSERT_TRUE(model.writeaclfile(file, QStringLiteral("XML-RPC")));
    EXPECT_EQ(readFile(file),
              QStringLiteral("# XML-RPC Access Control List (acl)\n"
                             "# One entry per Line IPADRESS,LEVEL\n"
                             "#\n"
                             "1.2.3.4,0\n"
                             "5.6.7.8,1\n"));
    EXPECT_EQ(model.filename(), QString());  // writing does not remember the name

    // Without a kind, the header begins directly with "Access Control List".
    ASSERT_TRUE(model.writeaclfile(file));
    EXPECT_TRUE(readFile(file).startsWith(QStringLiteral("# Access Control List (acl)\n")));

    IpAclManager back(0, 4);
    ASSERT_TRUE(back.loadaclfile(file));
    EXPECT_EQ(back.entries(), model.entries());

    // An empty list writes the three header lines and nothing else.
    IpAclManager none(0, 4);
    ASSERT_TRUE(none.writeaclfile(file));
    EXPECT_EQ(readFile(file), QStringLiteral("# Access Control List (acl)\n"
                                             "# One entry per Line IPADRESS,LEVEL\n"
                                             "#\n"));
}

TEST_F(IpAclManagerFiles, WritesToTheRememberedFile) {
    const QString file = path("slave.conf");
    writeFile(file, "1.2.3.4,0\n");
    IpAclManager model(0, 1);
    // writeaclfile() without a name uses the name remembered from the last load. With none
    // remembered, it fails.
    EXPECT_FALSE(model.writeaclfile());  // no name at all
    ASSERT_TRUE(model.loadaclfile(file));
    model.setAcl(QStringLiteral("1.2.3.4,1 *.*.*.*,0"));
    ASSERT_TRUE(model.writeaclfile());
    // The remembered file is rewritten with the new list in sorted order.
    EXPECT_TRUE(readFile(file).endsWith(QStringLiteral("#\n*.*.*.*,0\n1.2.3.4,1\n")));
}

TEST_F(IpAclManagerFiles, MissingFileIsNotWritableAndNotCreated) {
    IpAclManager model(0, 4, QStringLiteral("1.2.3.4,0"));
    const QString missing = path("missing.conf");
    // Writing requires an existing file. A missing path fails and is not created, and a directory
    // path also fails.
    EXPECT_FALSE(model.writeaclfile(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(model.writeaclfile(dir.path()));  // a folder is no list file
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST_F(IpAclManagerFiles, ReadOnlyFileIsLeftAlone) {
    // Root can write regardless of permissions, so the check would not apply there.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const QString file = path("locked.conf");
    writeFile(file, "9.9.9.9,0\n");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner));
    IpAclManager model(0, 4, QStringLiteral("1.2.3.4,0"));
    // An owner-read-only file refuses the write, and its contents stay as they were.
    EXPECT_FALSE(model.writeaclfile(file));
    EXPECT_EQ(readFile(file), QStringLiteral("9.9.9.9,0\n"));
}
