// Every test binary owns one QApplication (offscreen) and answers prompts
// from the test queue instead of showing boxes.
#include <QApplication>
#include <gtest/gtest.h>

#include "ui/prompt.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    gantrel::Prompt::setTestMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
