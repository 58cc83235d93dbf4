// The test launcher of the device simulator: start, control channel, stop.

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <stdexcept>

#include "support/simulator.h"

namespace gantrel::test {
namespace {

TEST(SimulatorLauncher, StartsReportsStateAndStops) {
    int port = 0;
    {
        Simulator sim({"--version", "0.5.9", "--access-level", "2", "--remove-method", "psstart"});
        port = sim.port();
        ASSERT_GT(port, 0);
        EXPECT_NE(sim.controlPort(), port);
        EXPECT_EQ(sim.url(), "http://127.0.0.1:" + std::to_string(port));

        QJsonObject state = sim.state();
        EXPECT_EQ(state.value("version").toString(), "0.5.9");
        EXPECT_EQ(state.value("access_level").toInt(), 2);
        EXPECT_EQ(state.value("exitcode").toInt(), -1);
        EXPECT_FALSE(state.value("methods").toVariant().toStringList().contains("psstart"));
        EXPECT_TRUE(state.value("methods").toVariant().toStringList().contains("plcexitcode"));

        sim.set("exitcode", 1);
        sim.fault("version", "fault", 7, "boom");
        state = sim.state();
        EXPECT_EQ(state.value("exitcode").toInt(), 1);
        EXPECT_EQ(state.value("faults").toObject().value("version").toObject().value("code").toInt(), 7);
        EXPECT_TRUE(sim.calls().isEmpty());

        EXPECT_THROW(sim.control({{"cmd", "no_such_command"}}), std::runtime_error);
        // The channel stays usable after a refused command.
        sim.silence(true);
        EXPECT_TRUE(sim.state().value("silenced").toBool());
        sim.silence(false);
        EXPECT_FALSE(sim.errorOutput().contains("Traceback"));
    }
    // Gone with its ports once the launcher is destroyed.
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(port));
    EXPECT_FALSE(probe.waitForConnected(2000));
}

TEST(SimulatorLauncher, ReportsWhyTheSimulatorDidNotStart) {
    try {
        Simulator sim({"--no-such-option"});
        FAIL() << "a simulator with a bad argument came up";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--no-such-option"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace gantrel::test
