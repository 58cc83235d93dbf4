/*
 * Checks that useAsciiDigits makes spin boxes and an integer validator show and read plain ASCII
 * digits. The check runs under default locales that write other digits or group thousands. Shown
 * text must have no group separators and use a dot as the decimal point, and typed ASCII text must
 * read back as its value.
 */
#include "ui/asciinumbers.h"

#include <QDoubleSpinBox>
#include <QIntValidator>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace gantrel;

namespace {

// Creates the fields under a desktop locale that writes other digits.
class AsciiNumbersTest : public testing::TestWithParam<const char*> {
protected:
    // Each parameter becomes the process default locale, so every widget built in the test picks
    // it up unless useAsciiDigits overrides it.
    void SetUp() override { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()))); }
    void TearDown() override { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale holds the default in force when the fixture is built, before
    // SetUp changes it; TearDown puts it back.
    QLocale previous_;
};

}  // namespace

TEST_P(AsciiNumbersTest, SpinBoxesShowAndReadAsciiDigitsWithoutGroups) {
    QSpinBox box;
    box.setRange(0, 100000);
    useAsciiDigits(&box);
    box.setValue(12345);
    EXPECT_EQ(box.text(), QStringLiteral("12345"));
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("678"));
    box.interpretText();
    EXPECT_EQ(box.value(), 678);

    QDoubleSpinBox real;
    real.setRange(0, 100000);
    real.setDecimals(1);
    useAsciiDigits(&real);
    real.setValue(1234.5);
    // Under de_DE this still expects a dot and no grouping.
    EXPECT_EQ(real.text(), QStringLiteral("1234.5"));
}

TEST_P(AsciiNumbersTest, ValidatorsTakeAsciiDigits) {
    QIntValidator validator(0, 65535);
    useAsciiDigits(&validator);
    QString text = QStringLiteral("55123");
    int pos = 0;
    EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable);
    text = QStringLiteral("55,123");
    // A grouped number, written the way many locales write it, must not count as acceptable.
    EXPECT_NE(validator.validate(text, pos), QValidator::Acceptable);
}

INSTANTIATE_TEST_SUITE_P(Locales, AsciiNumbersTest,
                         testing::Values("fa_IR", "ar_EG", "mr_IN", "de_DE"));
