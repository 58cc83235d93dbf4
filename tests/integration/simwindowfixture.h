#pragma once
// A main window against the device simulator: a temporary home folder, the
// prompts answered from the test queue, and the probing time-out restored
// after each test.

#include <QApplication>
#include <gtest/gtest.h>

#include "service/timeout.h"
#include "support/temphome.h"
#include "ui/prompt.h"

namespace gantrel::test {

class SimWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        qApp->setQuitOnLastWindowClosed(false);
        setSocketTimeout(kTimeoutProbeSeconds);
    }
    void TearDown() override {
        Prompt::clearShown();
        setSocketTimeout(kTimeoutProbeSeconds);
    }

    TempHome home;
};

}  // namespace gantrel::test
