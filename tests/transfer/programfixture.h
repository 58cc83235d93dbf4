/*
 * Shared gtest fixture for the program-dialog tests. SetUp clears the record of shown prompts and
 * points TMPDIR at a private temporary folder. TearDown checks that every queued prompt answer was
 * consumed and puts the previous TMPDIR back. Tests build a VarkoProgram through open(), store or
 * read the remembered entry for a name through the programpath defaults, look at the last prompt
 * shown, and find widgets by object name. kestrixCases() pairs each result code and reset answer
 * with the prompt kind, title and text that go with it.
 */
#pragma once
// A program dialog on a fake or simulated service, in a temporary home, with
// the prompts answered from the test queue.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "settings/mytools.h"
#include "support/temphome.h"
#include "support/widgets.h"
#include "transfer/varkoprogram.h"
#include "ui/prompt.h"
#include "support/files.h"

namespace gantrel::test {

// What each answer of set_kestrixrsc shows, with the reset question's answer.
struct KestrixCase {
    // 64-bit, so the table can hold codes that do not fit in 32 bits.
    qint64 code;
    bool reset;
    Prompt::Kind kind;
    const char* title;
    const char* text;
};

inline const std::vector<KestrixCase>& kestrixCases() {
    using K = Prompt::Kind;
    // Shared by the -3 case, the -6 case and the case beyond 32 bits, so all three compare against
    // the same string.
    static const char* const notWritten =
        "The Kestrix configuration could not be written on the Varko.";
    // Shared by the positive codes 1, 2 and 1<<32, which all expect this warning.
    static const char* const resetFailed =
        "The Kestrix configuration has been saved successfully. \nAn error occurred on Pandrel "
        "reset!";
    // A function-local static, built once on the first call and then handed out by reference for
    // the rest of the run.
    static const std::vector<KestrixCase> cases = {
        {0, true, K::Information, "Success",
         "The transfer of the Kestrix configuration and the reset of Pandrel have been "
         "successfully executed."},
        {0, false, K::Information, "Success",
         "The Kestrix configuration was successfully transferred."},
        {-1, true, K::Error, "Error", "Can not process the transferred file."},
        {-2, true, K::Error, "Error", "Can not find main elements in Kestrix file."},
        {-3, false, K::Error, "Error", notWritten},
        {-4, false, K::Error, "Error",
         "Contained devices could not be found on Varko. The configuration may be from a newer "
         "Kestrix version!"},
        {-5, true, K::Error, "Error", "Could not load Ostrel catalog on Varko."},
        {-6, true, K::Error, "Error", notWritten},
        {1, true, K::Warning, "Warning", resetFailed},
        {2, false, K::Warning, "Warning", resetFailed},
        // Beyond 32 bits: a 32-bit reading would take them for 0.
        {-(1LL << 40), true, K::Error, "Error", notWritten},
        {1LL << 32, false, K::Warning, "Warning", resetFailed},
    };
    return cases;
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with no prompts recorded, so last() only sees prompts that this test
        // caused.
        Prompt::clearShown();
        // Temporary folders of the dialog land here, so a test can see that
        // they are gone.
        previousTmp_ = qgetenv("TMPDIR");
        // The old value is saved first so TearDown can restore it.
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    }
    void TearDown() override {
        // An answer that is still queued means a prompt the test planned for never appeared.
        EXPECT_EQ(Prompt::pendingAnswers(), 0u) << "answers left unused";
        Prompt::clearShown();
        // qgetenv returns an empty array both when TMPDIR was unset and when it was empty, so both
        // cases end with the variable removed.
        if (previousTmp_.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", previousTmp_);
        }
    }

    std::unique_ptr<VarkoProgram> open(DeviceServicePtr service, int level = 3,
                                       const QString& name = QStringLiteral("lab")) {
        // The dialog gets no parent and the service is moved into it. The level defaults to 3 and
        // the name to lab, the same default name that remember and remembered use.
        return std::make_unique<VarkoProgram>(nullptr, std::move(service), level, name);
    }

    void remember(const PyValue& entry, const QString& name = QStringLiteral("lab")) {
        // An ASSERT inside a void helper only leaves this helper, not the calling test.
        ASSERT_TRUE(DeviceDefaults::programpath()._savedefaults(name, entry));
    }
    PyValue remembered(const QString& name = QStringLiteral("lab")) {
        return DeviceDefaults::programpath()._loaddefaults(name);
    }
    static QString rememberedText(const PyValue& entry, const char* key) {
        const PyValue* v = entry.get(key);
        // An absent key and a key that holds a non-string value both give an empty QString.
        return v && v->isStr() ? QString::fromStdString(v->asStr()) : QString();
    }

    const Prompt::Shown& last() {
        EXPECT_FALSE(Prompt::shown().empty());
        return Prompt::shown().back();
    }
    // The dialog's temporary folders (named after the program) are all gone.
    QStringList leftInTmp() const {
        // Matches every entry whose name starts with the application name, hidden entries
        // included, so an empty list means no such folder is left.
        return QDir(tmp_.path()).entryList({QCoreApplication::applicationName() + "*"},
                                           QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    template <class W>
    static W* child(const VarkoProgram& d, const char* name) {
        // W sets the widget type that is searched for below the dialog.
        return namedChild<W>(&d, name);
    }

    static QByteArray readAll(const QString& path) { return readFileBytes(path, "<unreadable>"); }
    static void write(const QString& path, const QByteArray& data) { writeFileBytes(path, data); }

    // Declared before the private members, so it is built first and destroyed last.
    TempHome home_;
    QTemporaryDir work_;

private:
    // The folder that TMPDIR points to during a test and that leftInTmp lists. It is created
    // together with the fixture, before SetUp runs.
    QTemporaryDir tmp_;
    QByteArray previousTmp_;
};

}  // namespace gantrel::test
