// The texts of the transfer boxes: names are put in as they are, and long
// lists are cut with the count of the rest.

#include <gtest/gtest.h>

#include "transfer/core/refusals.h"

namespace gantrel {
namespace {

TEST(RefusalTexts, NamesGoInAsTheyAreAndLongListsAreCut) {
    QStringList many;
    // 31 names, one more than the 30 the upload text shows, so the text ends with "... and 1
    // more."
    for (int i = 0; i < 31; ++i) many << QStringLiteral("f%1.py").arg(i);
    // The first 30 names, in order, which are all that the cut list shows.
    QStringList first30 = many.mid(0, 30);
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    // Braced placeholders in folder, file or program names must come out literally and must not be
    // filled in. A newline inside a name turns into U+FFFD, so it cannot split the list.
    const Case cases[] = {
        {"a folder name holding a placeholder",
         replaceFilesText("/w/{1}", {"main.py"}),
         "These files in /w/{1} differ from the controller's copy and will be replaced:\n"
         "main.py\n\nReplace them?"},
        {"a start program holding a placeholder",
         cleanUploadText({"{0}.py"}, "{1}"),
         "The upload folder on the Varko will be emptied, then these files are sent under these "
         "names:\n{0}.py\n\nThe start program {1} will not exist on the Varko afterwards.\n\n"
         "Continue?"},
        {"more names than shown",
         cleanUploadText(many, QString()),
         "The upload folder on the Varko will be emptied, then these files are sent under these "
         "names:\n" + first30.join('\n') + "\n... and 1 more.\n\nContinue?"},
        {"a control character in a name",
         replaceFilesText("/w", {"a\nb.py"}),
         "These files in /w differ from the controller's copy and will be replaced:\n"
         "a\ufffdb.py\n\nReplace them?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as std::string so that a failure prints both texts in full.
        EXPECT_EQ(c.text.toStdString(), c.expected.toStdString());
    }
}

}  // namespace
}  // namespace gantrel
