// The main window's connection: the menus and fields, the connect procedure
// with its probe checks, the status poll and its error count.

#include <QDesktopServices>
#include <QMenuBar>
#include <QUrl>

#include "ui/mnemonics.h"
#include "app/plcstatus.h"
#include "app/serviceprobe.h"
#include "gantrel_fixture.h"

namespace gantrel::test {
namespace {

// Returns the connect menu's entry texts in menu order with the key marker removed; the menu
// lookup is not checked.
QStringList connectMenu(Gantrel& w) {
    QStringList out;
    for (QAction* a : w.findChild<QMenu*>("menu_connect")->actions()) out << withoutMnemonic(a->text());
    return out;
}

// A fresh window with no saved connections has the default title, an empty connect menu, a
// light-blue NOT CONNECTED status, an empty read-only field, a disabled PLC menu and disabled
// buttons. It has no client and has made no service calls.
TEST_F(GantrelTest, StartsNotConnectedWithAnEmptyConnectMenu) {
    Gantrel& w = make();
    EXPECT_EQ(w.windowTitle(), "Varko Python PLC Loader");
    EXPECT_TRUE(connectMenu(w).isEmpty());
    EXPECT_EQ(status()->text(), "NOT CONNECTED");
    EXPECT_EQ(statusColour(), QColor("lightblue"));
    EXPECT_TRUE(child<QLineEdit>("txt_connect")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("txt_connect")->isReadOnly());
    EXPECT_FALSE(child<QMenu>("menu_plc")->menuAction()->isEnabled());
    for (const char* b : {"btn_start", "btn_stop", "btn_restart", "btn_logs", "btn_debug"})
        EXPECT_FALSE(child<QPushButton>(b)->isEnabled()) << b;
    EXPECT_EQ(w.cli(), nullptr);
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(GantrelTest, MenuBarOrderAndMnemonics) {
    Gantrel& w = make();
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    // A single "&" marks the key letter of each menu title.
    EXPECT_EQ(titles, QStringList({"&Main", "&PLC", "&Connect", "&Help"}));
    QStringList plc;
    for (QAction* a : child<QMenu>("menu_plc")->actions())
        plc << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(plc, QStringList({"PLC &log...", "PLC &options...", "PLC &program...",
                                "PLC &developer...", "-", "D&isconnect"}));
    // The buttons share the window's keys with the menu bar.
    EXPECT_EQ(child<QPushButton>("btn_start")->text(), "PLC &start");
    // "s" is taken by PLC start, so stop is reached by "t".
    EXPECT_EQ(child<QPushButton>("btn_stop")->text(), "PLC s&top");
}

// The used set carries over from call to call, and each result must match exactly. A literal "&"
// is doubled, so "R&D" becomes "R&&&D" with D as its key. When every letter is taken, the text is
// returned unmarked.
TEST(Mnemonics, PicksFreeLettersAndEscapesAmpersands) {
    QSet<QChar> used{u'm'};
    EXPECT_EQ(withMnemonic("Main menu", used), "Main m&enu");
    EXPECT_EQ(withMnemonic("Visit website...", used), "Visit &website...");
    EXPECT_EQ(withMnemonic("R&D", used), "R&&&D");
    QSet<QChar> full{u'a', u'b'};
    EXPECT_EQ(withMnemonic("ab", full), "ab");
    EXPECT_EQ(escapeMnemonic("a&b"), "a&&b");
}

// Sorting ignores case, so "Alpha" comes before "beta" and "R&D" comes last.
TEST_F(GantrelTest, ConnectMenuIsSortedByLowerCaseNames) {
    ASSERT_TRUE(saveConnections(
        {{"beta", {"b", "1"}}, {"Alpha", {"a", "1"}}, {"gamma", {"g", "1"}}, {"R&D", {"r", "1"}}}));
    Gantrel& w = make();
    EXPECT_EQ(connectMenu(w), QStringList({"Alpha", "beta", "gamma", "R&D"}));
    // Each reached by its own letter; the "&" of a name is shown, not a key.
    QSet<QChar> keys;
    // Every entry must have a key, and no two entries may share one.
    for (QAction* a : w.findChild<QMenu*>("menu_connect")->actions()) {
        const QChar key = mnemonicOf(a->text());
        EXPECT_FALSE(key.isNull() || keys.contains(key)) << a->text().toStdString();
        keys.insert(key);
    }
    // "R&&&D" shows a literal "&" and takes D as its key.
    EXPECT_EQ(w.findChild<QMenu*>("menu_connect")->actions().value(3)->text(), "R&&&D");
}

// Picking the first connect menu entry fills the field and runs the probe. The PLC buttons stay
// disabled until the first poll reports a status.
TEST_F(GantrelTest, ConnectingFillsTheFieldAndEnablesButtonsAtTheNextPoll) {
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "055123"}}}));
    Gantrel& w = make();
    // Triggered as a user picking the entry from the menu.
    child<QMenu>("menu_connect")->actions().front()->trigger();

    EXPECT_EQ(child<QLineEdit>("txt_connect")->text(), "plant7 - 10.0.0.5:55123");
    // The probe's own client and the connection's, both for the same service.
    ASSERT_EQ(clientsMade.size(), 2u);
    for (const auto& [address, port] : clientsMade) {
        EXPECT_EQ(address, "10.0.0.5");
        EXPECT_EQ(port, 55123);
    }
    // The probe asks in this order: method list, mode, then version.
    EXPECT_EQ(fake->methodsCalled(),
              (std::vector<std::string>{"system.listMethods", "xmlmodus", "version"}));
    EXPECT_EQ(w.varkoname(), "plant7");
    EXPECT_EQ(w.xmlmode(), 4);
    // The version text "1.0.0" is held as its numbers.
    EXPECT_EQ(w.varkopyversion(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(socketTimeout(), kTimeoutConnectedSeconds);
    EXPECT_TRUE(child<QMenu>("menu_plc")->menuAction()->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btn_start")->isEnabled());

    w.tmr_plcrunning();
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(status()->text(), "RUNNING");
    EXPECT_EQ(statusColour(), QColor("green"));

    w.serverdisconnect();
    EXPECT_TRUE(child<QLineEdit>("txt_connect")->text().isEmpty());
    // Disconnecting puts back the probe time-out.
    EXPECT_EQ(socketTimeout(), kTimeoutProbeSeconds);
    EXPECT_FALSE(child<QMenu>("menu_plc")->menuAction()->isEnabled());
    for (const char* b : {"btn_start", "btn_stop", "btn_restart", "btn_logs", "btn_debug"})
        EXPECT_FALSE(child<QPushButton>(b)->isEnabled()) << b;
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(GantrelTest, UnusablePortsAndUnknownNamesTakeTheFailurePath) {
    // Each port is refused: empty, zero, above 65535, non-digits, an inner space, a sign, or an
    // overflowing number.
    for (const char* port : {"", "0", "65536", "abc", "55 123", "-1", "+80", "99999999999"}) {
        SCOPED_TRACE(port);
        Prompt::clearShown();
        clientsMade.clear();
        ASSERT_TRUE(saveConnections({{"x", {"10.0.0.5", port}}}));
        Gantrel& w = make();
        w._opt_conn("x", false);
        EXPECT_EQ(w.cli(), nullptr);
        // A refused port fails before any client is made.
        EXPECT_TRUE(clientsMade.empty());
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        EXPECT_EQ(Prompt::shown()[0].title, "Error");
        EXPECT_EQ(Prompt::shown()[0].text, connectionError());
        // The error box is parented to the main window.
        EXPECT_EQ(Prompt::shown()[0].parentAtShow, &w);
    }
    Prompt::clearShown();
    // A name with no saved connection also ends in exactly one error box.
    make()._opt_conn("no such name", true);
    EXPECT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);
}

// parsePort accepts outer spaces and leading zeros, with 65535 as the highest port. A version must
// be dot-separated non-negative integers with no empty part, suffix or leading space. Versions
// below 0.6.0 are legacy, with a bare {0} counting as below.
TEST(ServiceProbe, PortAndVersionRules) {
    EXPECT_EQ(parsePort("055123"), 55123);
    EXPECT_EQ(parsePort(" 1 "), 1);
    EXPECT_EQ(parsePort("65535"), 65535);
    EXPECT_EQ(parseServiceVersion("0.5.9"), (std::vector<int>{0, 5, 9}));
    EXPECT_EQ(parseServiceVersion("1"), (std::vector<int>{1}));
    for (const char* bad : {"0.9.0rc1", "", "1..0", ".1", "1.", "1.-2", " 1.0", "1.0.0.x"})
        EXPECT_FALSE(parseServiceVersion(bad)) << bad;
    EXPECT_TRUE(isLegacyService({0, 5, 9}));
    EXPECT_TRUE(isLegacyService({0}));
    EXPECT_FALSE(isLegacyService({0, 6, 0}));
    EXPECT_FALSE(isLegacyService({1, 0, 0}));
    EXPECT_FALSE(isLegacyService({1, 2}));
}

// Versions below 0.6.0 open the legacy options dialog and the rest open the current one.
// duringModal rejects the dialog while it is open, and the last event shows which kind was
// destroyed.
TEST_F(GantrelTest, VersionDecidesWhichOptionsDialogOpens) {
    struct Case {
        const char* version;
        const char* opened;
    } cases[] = {{"0.5.9", "legacy"}, {"0.6.0", "options"}, {"1.0.0", "options"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        events->clear();
        Gantrel& w = connected(c.version);
        duringModal = [&w] { w.tkoptions()->reject(); };
        w.plcoptions();
        ASSERT_FALSE(events->empty());
        EXPECT_EQ(events->back(), std::string(c.opened) + ":destroyed");
        EXPECT_FALSE(safetyFired);
        EXPECT_EQ(w.tkoptions(), nullptr);
    }
}

// Each case breaks one probe reply by its type, value or transport. Every case must refuse the
// connection with the same box text and a detail naming the connection, its address and the cause.
TEST_F(GantrelTest, ProbeRepliesOfTheWrongKindRefuseTheConnection) {
    using Script = std::function<void(FakeService&)>;
    const std::vector<std::pair<const char*, Script>> cases = {
        {"version 0.9.0rc1", [](FakeService& f) { f.reply("version", "0.9.0rc1"); }},
        {"version a number", [](FakeService& f) { f.reply("version", 1); }},
        {"xmlmodus a text", [](FakeService& f) { f.reply("xmlmodus", "4"); }},
        {"xmlmodus a bool", [](FakeService& f) { f.reply("xmlmodus", true); }},
        {"method list with a number",
         [](FakeService& f) { f.reply("system.listMethods", ValueList{Value("a"), Value(1)}); }},
        {"method list a text", [](FakeService& f) { f.reply("system.listMethods", "a"); }},
        {"version fails", [](FakeService& f) { f.failTransport("version"); }},
        {"listMethods faults", [](FakeService& f) { f.fault("system.listMethods", 1, "x"); }},
    };
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
    for (const auto& [what, script] : cases) {
        SCOPED_TRACE(what);
        // A new service per case keeps scripts from stacking. scriptService sets good replies, and
        // the case's script then overrides one of them.
        fake = std::make_shared<FakeService>();
        scriptService(fake, "1.0.0", 4);
        script(*fake);
        Prompt::clearShown();
        Gantrel& w = make();
        w._opt_conn("plant7", false);
        EXPECT_EQ(w.cli(), nullptr);
        EXPECT_TRUE(child<QLineEdit>("txt_connect")->text().isEmpty());
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].text, connectionError());
        // The cause stands under the box's own text: which connection,
        // where, and why.
        const QString detail = Prompt::shown()[0].detail;
        EXPECT_TRUE(detail.startsWith("plant7 (10.0.0.5:55123): ")) << detail.toStdString();
        // The detail is longer than its prefix, so a cause follows the address.
        EXPECT_GT(detail.size(), QString("plant7 (10.0.0.5:55123): ").size());
        // A refused probe leaves the probe time-out in force.
        EXPECT_EQ(socketTimeout(), kTimeoutProbeSeconds);
    }
}

TEST_F(GantrelTest, AFailedConnectKeepsTheConnectionHeldBefore) {
    ASSERT_TRUE(
        saveConnections({{"plant7", {"10.0.0.5", "55123"}}, {"down", {"10.0.0.6", "55123"}}}));
    // The "down" address reaches an offline service, so the probe for it fails.
    services["10.0.0.6"] = std::make_shared<FakeService>();
    services["10.0.0.6"]->setOffline(true);
    Gantrel& w = make();
    w._opt_conn("plant7", false);
    ASSERT_NE(w.cli(), nullptr);
    w.tmr_plcrunning();
    w._opt_conn("down", false);
    // The probe failed before anything of the working connection was
    // touched: it stays, with its windows, field and time-out.
    EXPECT_NE(w.cli(), nullptr);
    EXPECT_EQ(w.varkoname(), "plant7");
    EXPECT_EQ(child<QLineEdit>("txt_connect")->text(), "plant7 - 10.0.0.5:55123");
    EXPECT_TRUE(child<QPushButton>("btn_start")->isEnabled());
    EXPECT_EQ(socketTimeout(), kTimeoutConnectedSeconds);
    ASSERT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].text, connectionError());
    EXPECT_TRUE(Prompt::shown()[0].detail.startsWith("down (10.0.0.6:55123): "));
    // Only the method list reached the offline service, so the probe stops at its first failure.
    EXPECT_EQ(services["10.0.0.6"]->methodsCalled(),
              (std::vector<std::string>{"system.listMethods"}));
}

// -1 and the named codes -2, -3, -9, -15 and 0 have fixed texts; any other code is shown as its
// number. Every code except -1 is red.
TEST_F(GantrelTest, StatusTextsAndColours) {
    struct Case {
        int code;
        const char* text;
        const char* colour;
    } cases[] = {{-1, "RUNNING", "green"},
                 {-2, "FILE NOT FOUND", "red"},
                 {-3, "NOT RUNNING (NO STATUS)", "red"},
                 {-9, "PROGRAM KILLED", "red"},
                 {-15, "PROGRAM TERMED", "red"},
                 {0, "NOT RUNNING", "red"},
                 {1, "1", "red"},
                 {-7, "-7", "red"},
                 {255, "255", "red"}};
    Gantrel& w = connected();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fake->reply("plcexitcode", c.code);
        w.tmr_plcrunning();
        EXPECT_EQ(status()->text(), c.text);
        EXPECT_EQ(statusColour(), QColor(c.colour));
        // plcStatus gives the same text the field showed, so the field follows this mapping.
        EXPECT_EQ(plcStatus(c.code).text, c.text);
    }
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(GantrelTest, EveryStatusColourIsReadable) {
    // The text stands out from every colour the field can take by at least
    // 4.5:1; black on the running green would not.
    EXPECT_LT(contrastRatio(QColor("green"), Qt::black), 4.5);
    for (const char* colour : {"green", "red", kNotConnectedColour, kServerErrorColour,
                               kNotAnsweringColour}) {
        SCOPED_TRACE(colour);
        EXPECT_GE(contrastRatio(QColor(colour), readableTextOn(QColor(colour))), 4.5);
    }
    Gantrel& w = connected();
    fake->reply("plcexitcode", -1);
    w.tmr_plcrunning();
    const QPalette pal = status()->palette();
    // The field's palette after a RUNNING poll must pass the same ratio between its base and text
    // colours.
    EXPECT_GE(contrastRatio(pal.color(QPalette::Base), pal.color(QPalette::Text)), 4.5);
}

// Trace of the count: the good poll leaves it at 0, the text reply raises it to 1, and three
// transport failures reach 4. A success then resets it to 0.
TEST_F(GantrelTest, FourFailedPollsThenASuccessShowNothing) {
    Gantrel& w = connected();
    fake->reply("plcexitcode", 0);
    w.tmr_plcrunning();
    // A reply of the wrong type counts as a failed poll, like a lost service.
    fake->reply("plcexitcode", "0");
    w.tmr_plcrunning();
    fake->failTransport("plcexitcode");
    for (int i = 0; i < 3; ++i) w.tmr_plcrunning();
    EXPECT_EQ(w.errcount(), 4);
    EXPECT_EQ(status()->text(), "NOT RUNNING");  // below five the field keeps its text
    fake->reply("plcexitcode", -1);
    w.tmr_plcrunning();
    EXPECT_EQ(w.errcount(), 0);
    EXPECT_EQ(status()->text(), "RUNNING");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_NE(w.cli(), nullptr);
}

// On the fifth failure the status reads SERVER ERROR while the error box is open. The client is
// then dropped and the count stays at 5. After reconnecting, a single failure runs the failure
// path again.
TEST_F(GantrelTest, FifthFailureRunsTheFailurePathAndTheCountStands) {
    Gantrel& w = connected();
    fake->setOffline(true);
    QString textDuringBox;
    for (int i = 0; i < 4; ++i) w.tmr_plcrunning();
    EXPECT_TRUE(Prompt::shown().empty());
    // The queued answer closes the box with Ok and runs the lambda while the box is up, reading
    // the status at that moment.
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { textDuringBox = status()->text(); }});
    w.tmr_plcrunning();
    EXPECT_EQ(textDuringBox, "SERVER ERROR");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[0].title, "Error");
    EXPECT_EQ(Prompt::shown()[0].text, connectionError());
    EXPECT_EQ(w.cli(), nullptr);
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_EQ(w.errcount(), 5);

    // Connecting again does not reset the count: one failure is enough.
    fake->setOffline(false);
    w._opt_conn("plant7", false);
    ASSERT_NE(w.cli(), nullptr);
    fake->setOffline(true);
    Prompt::clearShown();
    w.tmr_plcrunning();
    EXPECT_EQ(w.cli(), nullptr);
    EXPECT_EQ(shownOf(Prompt::Kind::Error).size(), 1u);

    // A poll without a connection shows NOT CONNECTED in light blue.
    w.tmr_plcrunning();
    EXPECT_EQ(status()->text(), "NOT CONNECTED");
    EXPECT_EQ(statusColour(), QColor("lightblue"));
}

// The poll timer is stopped while the failure box waits, and afterwards it is armed again as
// single-shot with kPollMs.
TEST_F(GantrelTest, ThePollsOwnBoxHoldsTheTimer) {
    Gantrel& w = connected();
    fake->setOffline(true);
    for (int i = 0; i < 4; ++i) w.tmr_plcrunning();
    auto* timer = w.findChild<QTimer*>("tmr_plcrunning");
    ASSERT_NE(timer, nullptr);
    bool armedDuringBox = true;
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { armedDuringBox = timer->isActive(); }});
    w.tmr_plcrunning();
    EXPECT_FALSE(armedDuringBox);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), Gantrel::kPollMs);
    EXPECT_TRUE(timer->isSingleShot());
}

// Restart sends a stop and then a start. If the stop fails, no start follows, no box is shown and
// the connection is kept, since one failed call is below the poll limit.
TEST_F(GantrelTest, StartStopAndRestart) {
    Gantrel& w = connected();
    child<QPushButton>("btn_start")->click();
    child<QPushButton>("btn_stop")->click();
    child<QPushButton>("btn_restart")->click();
    EXPECT_EQ(fake->methodsCalled(),
              (std::vector<std::string>{"plcstart", "plcstop", "plcstop", "plcstart"}));
    // A failed stop ends the restart: no start after it, and no box.
    fake->clearCalls();
    fake->failTransport("plcstop");
    w.plcrestart();
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"plcstop"}));
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_NE(w.cli(), nullptr);
}

// Registered as the URL handler for the website's scheme, so triggering the entry records the URL.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(GantrelTest, VisitWebsiteOpensTheProjectsAddress) {
    UrlCatcher catcher;
    const QString scheme = QUrl(QStringLiteral(GANTREL_WEBSITE)).scheme();
    // QDesktopServices calls the named slot for every URL of this scheme that is opened.
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    Gantrel& w = make();
    w.findChild<QAction*>("act_website")->trigger();
    // Unset before the checks, so the handler cannot outlive the catcher on the stack even when an
    // assertion returns early.
    QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral(GANTREL_WEBSITE)));
}

}  // namespace
}  // namespace gantrel::test

#include "gantrel_connect_test.moc"
