// A save killed at any moment (SIGKILL: no handler, no flush) must leave every
// settings file with its old content or its new one, never a mix, a truncated
// file or nothing. The killing is done by a small helper (killsaver.cpp).
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

#include "settings/mytools.h"
#include "support/temphome.h"
#include "support/python.h"

using namespace gantrel;
using gantrel::test::TempHome;

TEST(SettingsKill, EveryFileIsOldOrNewAfterAKillAtAnyMoment) {
    TempHome home;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QProcess saver;
    saver.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    saver.start(QStringLiteral(GANTREL_BINARY_DIR "/bin/killsaver"),
                {home.path(), QStringLiteral("1000"), QString::number(seed)});
    ASSERT_TRUE(saver.waitForFinished(600000));
    ASSERT_EQ(saver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();

    // What is left must still be read by CPython, which the device side runs.
    gantrel::test::expectReadByCPython({savefile_connections(), savefile_developer()});
}
