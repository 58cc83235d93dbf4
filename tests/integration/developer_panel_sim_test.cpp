// The developer panel as the main window runs it against the simulator:
// opened by "PLC developer...", remembered on hiding and before the
// connection is left, restored on the next connection, never stored on "Exit".

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/gantrel.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/linkwait.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "transfer/varkodevelop.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

class DeveloperPanelSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        qApp->setQuitOnLastWindowClosed(false);
        setSocketTimeout(kTimeoutProbeSeconds);
        for (const char* name : {"a.py", "b.py"}) {
            QFile f(work.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Prompt::clearShown();
        setSocketTimeout(kTimeoutProbeSeconds);
    }
    static VarkoDevelop* panel(Gantrel& w) {
        auto* p = dynamic_cast<VarkoDevelop*>(w.developframe());
        EXPECT_NE(p, nullptr) << "the real panel is registered";
        return p;
    }
    static void select(VarkoDevelop* p, const QStringList& names) {
        auto* t = p->findChild<QTreeWidget*>("tree_files");
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            t->topLevelItem(i)->setSelected(names.contains(t->topLevelItem(i)->text(0)));
    }
    QStringList stored() const {
        const PyValue e = DeviceDefaults::developer()._loaddefaults(QStringLiteral("sim"));
        QStringList out;
        if (const PyValue* files = e.isDict() ? e.get("watchfiles") : nullptr)
            for (const PyValue& f : files->asList()) out << QString::fromStdString(f.asStr());
        return out;
    }

    TempHome home;
    QTemporaryDir work;
};

TEST_F(DeveloperPanelSimTest, RememberedOnHideAndOnLeavingButNotOnExit) {
    Simulator sim({"--log-interval", "0"});
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
    auto w = std::make_unique<Gantrel>();
    w->show();
    ASSERT_TRUE(connectAndWait(*w, "sim"));
    ASSERT_NE(w->cli(), nullptr);

    w->plcdevelop();
    VarkoDevelop* p = panel(*w);
    ASSERT_TRUE(p && p->isVisible());
    Prompt::queuePaths({work.path()});
    p->btn_selectpath();
    select(p, {"a.py"});

    w->plcdevelop();  // hidden: stored
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(stored(), QStringList{work.filePath("a.py")});

    QFile(work.filePath("c.py")).open(QIODevice::WriteOnly);
    w->plcdevelop();  // the same panel and list, not read again
    EXPECT_EQ(panel(*w), p);
    EXPECT_EQ(p->findChild<QTreeWidget*>("tree_files")->topLevelItemCount(), 2);
    select(p, {"a.py", "b.py"});

    w->serverdisconnect();  // leaving the connection stores before destroying
    EXPECT_EQ(w->developframe(), nullptr);
    EXPECT_EQ(stored(), (QStringList{work.filePath("a.py"), work.filePath("b.py")}));

    ASSERT_TRUE(connectAndWait(*w, "sim"));
    w->plcdevelop();
    p = panel(*w);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->watchfiles(), (QStringList{work.filePath("a.py"), work.filePath("b.py")}));
    select(p, {"c.py"});

    // "Exit" runs from the event loop and ends it. Outside a running loop it
    // would leave every later loop of this process (a dialog's exec()) to
    // return at once.
    QTimer::singleShot(0, w.get(), [&w] { w->exitNow(); });
    QCoreApplication::exec();
    w.reset();
    EXPECT_EQ(stored(), (QStringList{work.filePath("a.py"), work.filePath("b.py")}));
    EXPECT_TRUE(Prompt::shown().size() == 1 && Prompt::shown()[0].kind == Prompt::Kind::Folder)
        << "no box besides the chooser";
}

}  // namespace
}  // namespace gantrel::test
