// Long work on a real connection: the program dialog and the developer
// panel send on the connection's thread, show progress, stop on Cancel with
// a true account of what was sent, and drop what comes back after they
// closed.

#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QPushButton>
#include <memory>

#include "device/devicelink.h"
#include "service/serviceclient.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "transfer/developfixture.h"
#include "transfer/programfixture.h"
#include "transfer/varkodevelop.h"
#include "ui/workprogress.h"

namespace gantrel {
namespace {

using test::Simulator;
using test::awaitAnswers;

class LongWorkSim : public test::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        src = work_.filePath("src");
        for (int i = 0; i < kFiles; ++i)
            write(QStringLiteral("%1/f%2.py").arg(src).arg(i, 2, 10, QLatin1Char('0')), "x = 1\n");
        sim = std::make_unique<Simulator>(QStringList{"--log-interval", "0"});
        link = std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim->port()));
        // The start program is among the files: no warning before sending.
        sim->set("config", QJsonObject{{"plcprogram", "src/f00.py"}});
    }

    // Starts a folder upload of `src`; returns once the first file is on
    // its way, with the calls slowed down so the work lasts.
    void startUpload(VarkoProgram& d) {
        child<QComboBox>(d, "var_typeup")->setCurrentIndex(1);
        child<QCheckBox>(d, "ckb_cleanup")->setChecked(false);
        sim->set("latency", 0.2);
        Prompt::queuePaths({src});
        d.plcupload();
        ASSERT_TRUE(awaitAnswers([&] { return sim->callLog("plcupload").size() >= 2; }));
    }

    static constexpr int kFiles = 12;
    QString src;
    std::unique_ptr<Simulator> sim;
    DeviceLinkPtr link;
};

TEST_F(LongWorkSim, CancelStopsTheUploadAndSaysWhatWasSent) {
    auto d = open(link);
    startUpload(*d);
    EXPECT_TRUE(d->busy());
    EXPECT_FALSE(child<QPushButton>(*d, "btn_upload")->isEnabled()) << "no second upload meanwhile";
    EXPECT_FALSE(child<QPushButton>(*d, "btn_download")->isEnabled());
    EXPECT_TRUE(d->progress()->isVisibleTo(d.get()));
    EXPECT_TRUE(awaitAnswers([&] { return d->progress()->text().contains(QStringLiteral(" of 12 files")); }))
        << d->progress()->text().toStdString();

    child<QPushButton>(*d, "btn_cancel")->click();
    ASSERT_TRUE(awaitAnswers([&] { return !d->busy(); }));
    sim->set("latency", 0.0);
    ASSERT_FALSE(Prompt::shown().empty());
    const Prompt::Shown& box = last();
    EXPECT_EQ(box.kind, Prompt::Kind::Warning);
    const QString text = box.text;
    EXPECT_TRUE(text.startsWith("The upload was cancelled.")) << text.toStdString();
    // What the box calls sent is exactly what the device stored.
    const int stored = static_cast<int>(sim->state().value("files").toArray().size());
    const int calls = static_cast<int>(sim->callLog("plcupload").size());
    EXPECT_LT(calls, kFiles) << "stopped before the end";
    EXPECT_TRUE(text.contains("These files were not sent:")) << text.toStdString();
    EXPECT_TRUE(text.contains("src/f11.py"));
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("src/f%1.py").arg(i, 2, 10, QLatin1Char('0'));
        const bool onDevice = sim->state().value("files").toArray().contains(name);
        const qsizetype notSentAt = text.indexOf("These files were not sent:");
        const qsizetype at = text.indexOf(name);
        if (onDevice && stored <= calls) {
            EXPECT_TRUE(at >= 0 && at < notSentAt) << name.toStdString() << " stored, listed as sent";
        }
    }
    EXPECT_TRUE(remembered() == PyValue::dict()) << "a cancelled upload remembers nothing";
    EXPECT_FALSE(d->progress()->isVisibleTo(d.get()));
    EXPECT_TRUE(child<QPushButton>(*d, "btn_upload")->isEnabled());
}

TEST_F(LongWorkSim, DialogClosedDuringTheUploadHearsNothingMore) {
    {
        auto d = open(link);
        startUpload(*d);
        d->done(QDialog::Rejected);  // the connection was lost, or Exit
        Prompt::clearShown();
    }
    // The answers still on their way find the dialog gone.
    sim->set("latency", 0.0);
    EXPECT_TRUE(awaitAnswers([&] { return link->pending() == 0; }));
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_LT(sim->callLog("plcupload").size(), kFiles) << "closing cancelled the sending";
}

class LongPushSim : public test::DevelopFixture {};

TEST_F(LongPushSim, CancelledPushStillStartsThePlcProgram) {
    auto sim = std::make_unique<Simulator>(QStringList{"--log-interval", "0"});
    auto link = std::make_shared<DeviceLink>(std::make_shared<ServiceClient>("127.0.0.1", sim->port()));
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QStringLiteral("m%1.py").arg(i);
        put(names.back());
    }
    VarkoDevelop* p = makePanel(link);
    choose(p, folder());
    select(p, names);
    sim->set("latency", 0.2);
    p->btn_domyjob(true);
    ASSERT_TRUE(awaitAnswers([&] { return sim->callLog("plcupload").size() >= 1; }));
    EXPECT_TRUE(p->busy());
    EXPECT_FALSE(test::namedChild<QPushButton>(p, "btn_stopuploadstart")->isEnabled());
    p->progress()->cancel();
    ASSERT_TRUE(awaitAnswers([&] { return !p->busy(); }));
    ASSERT_FALSE(Prompt::shown().empty());
    const Prompt::Shown& box = Prompt::shown().back();
    EXPECT_EQ(box.kind, Prompt::Kind::Warning);
    EXPECT_TRUE(box.text.startsWith("The upload was cancelled.")) << box.text.toStdString();
    EXPECT_EQ(sim->callLog("plcstart").size(), 1) << "a stopped PLC program is started again";
    EXPECT_LT(sim->callLog("plcupload").size(), 10);
}

}  // namespace
}  // namespace gantrel

#include "app/gantrel.h"
#include "settings/mytools.h"
#include "simwindowfixture.h"

namespace gantrel::test {
namespace {

class PushOnCloseSim : public SimWindowFixture {};

// The main window closed while a Stop / Upload / Start push is on its way:
// the sending stops, but the PLC program it stopped is started again before
// the program ends, and nothing touches the windows that are gone.
TEST_F(PushOnCloseSim, MainWindowClosedDuringAPushStillStartsThePlcProgram) {
    Simulator sim({"--exitcode", "-1", "--log-interval", "0"});
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
    QTemporaryDir dev;
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("p%1.py").arg(i);
        writeFileBytes(dev.filePath(names.back()), "x = 1\n");
    }
    auto w = std::make_unique<Gantrel>();
    ASSERT_TRUE(connectAndWait(*w, "sim"));
    w->plcdevelop();
    auto* panel = w->findChild<VarkoDevelop*>();
    ASSERT_NE(panel, nullptr);
    Prompt::queuePaths({dev.path()});
    panel->btn_selectpath();
    QTreeWidget* list = namedChild<QTreeWidget>(panel, "tree_files");
    for (int i = 0; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setSelected(true);
    sim.set("latency", 0.3);
    panel->btn_domyjob(true);
    ASSERT_TRUE(awaitAnswers([&] { return sim.callLog("plcupload").size() >= 1; }));
    w->close();
    w.reset();
    DeviceLink::joinEnded();
    EXPECT_EQ(sim.callLog("plcstart").size(), 1) << "the stopped PLC program runs again";
    EXPECT_LT(sim.callLog("plcupload").size(), 8) << "the sending stopped";
    EXPECT_TRUE(sim.state().value("running").toBool());
}

}  // namespace
}  // namespace gantrel::test
