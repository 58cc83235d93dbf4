// The info window with and without a service: versions, the service list in
// both modes, the middle-button switch, failing calls and closing.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "info/varkoinfo.h"
#include "ui/plaintext.h"
#include "support/fakeservice.h"
#include "ui/prompt.h"

namespace gantrel {
namespace {

using test::FakeService;

// Catches what the window hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL received, in order.
    QList<QUrl> opened;
public Q_SLOTS:
    // Registered by its name "open" with setUrlHandler, so the name must stay as it is.
    void open(const QUrl& url) { opened << url; }
};

// Turns C strings into a list of text values, as a service would answer.
ValueList strings(std::initializer_list<const char*> names) {
    ValueList out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

// A missing label fails the test here, but null is still returned to the caller.
QLabel* label(QWidget& w, const char* name) {
    auto* l = w.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_NE(l, nullptr) << name;
    return l;
}

// The shown service list, or null when there is none.
QPlainTextEdit* serviceList(QWidget& w) { return w.findChild<QPlainTextEdit*>("txt_list"); }

// A middle press on the version label; the rebuild runs once the press has
// been handled, so wait for the mode to flip.
void middlePress(VarkoInfo& w) {
    // Polls in slices of up to 50 ms for at most 5000 ms; the assertion fails if the mode never
    // changes.
    const bool before = w.extended();
    QTest::mouseClick(label(w, "lbl_version"), Qt::MiddleButton);
    QElapsedTimer t;
    t.start();
    while (w.extended() == before && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_NE(w.extended(), before);
}

// A connected service with version 0.9.3, four methods and three files, one of them a dot file.
std::shared_ptr<FakeService> sorbel() {
    auto fake = std::make_shared<FakeService>();
    fake->reply("version", "0.9.3");
    fake->reply("system.listMethods",
                strings({"system.listMethods", "version", "get_filelist", "plcstart"}));
    fake->reply("get_filelist", strings({"main.py", "lib/util.py", ".placeholder"}));
    return fake;
}

class VarkoInfoTest : public ::testing::Test {
protected:
    // Boxes shown by an earlier test must not count against this one.
    void SetUp() override { Prompt::clearShown(); }
    // Every test fails if the window put up a box.
    void TearDown() override { EXPECT_TRUE(Prompt::shown().empty()) << "the window shows no boxes"; }
};

// With no service the middle button still switches mode, but the version stays "not conn.", no
// list appears, the title is not duplicated and the size holds.
TEST_F(VarkoInfoTest, WithoutConnectionShowsNotConnAndNoList) {
    VarkoInfo w(nullptr, nullptr, "0.8.0");
    w.show();
    EXPECT_EQ(w.windowTitle(), "Varko Python PLC info");
    EXPECT_EQ(label(w, "lbl_title")->text(), "Varko Python PLC - Control");
    EXPECT_EQ(label(w, "lbl_version")->text(), "Version: 0.8.0");
    EXPECT_EQ(label(w, "lbl_sorbel")->text(), "Sorbel version on Varko:");
    EXPECT_EQ(label(w, "lbl_sorbelversion")->text(), "not conn.");
    EXPECT_EQ(label(w, "lbl_website")->text(), GANTREL_WEBSITE);
    EXPECT_TRUE(label(w, "lbl_notice")->text().startsWith('\n'));
    EXPECT_EQ(serviceList(w), nullptr);
    const QSize size = w.size();

    middlePress(w);
    EXPECT_EQ(label(w, "lbl_sorbelversion")->text(), "not conn.");
    EXPECT_EQ(serviceList(w), nullptr);
    EXPECT_EQ(w.findChildren<QLabel*>("lbl_title").size(), 1);
    EXPECT_EQ(w.size(), size);
}

TEST_F(VarkoInfoTest, FontsColoursAndSizes) {
    VarkoInfo w(nullptr, sorbel(), "0.8.0");
    w.show();
    const auto font = [&](const char* n) { return label(w, n)->font(); };
    EXPECT_EQ(font("lbl_title").pointSize(), 20);
    EXPECT_TRUE(font("lbl_title").bold());
    EXPECT_EQ(font("lbl_version").pointSize(), 15);
    EXPECT_FALSE(font("lbl_version").bold());
    for (const char* n : {"lbl_sorbel", "lbl_sorbelversion"}) {
        EXPECT_EQ(font(n).pointSize(), 10) << n;
        EXPECT_TRUE(font(n).bold()) << n;
    }
    // The website label is drawn in blue.
    EXPECT_EQ(label(w, "lbl_website")->palette().color(QPalette::WindowText), QColor("blue"));

    auto* list = serviceList(w);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isReadOnly());
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* close = w.findChild<QPushButton*>("btn_close");
    ASSERT_NE(close, nullptr);
    // The close button spans the width of the content widget.
    EXPECT_EQ(close->width(), w.findChild<QWidget*>("content")->width());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
}

TEST_F(VarkoInfoTest, NormalModeListsFilesExtendedModeListsMethods) {
    auto fake = sorbel();
    VarkoInfo w(nullptr, fake, "0.8.0");
    w.show();
    EXPECT_EQ(label(w, "lbl_sorbelversion")->text(), "0.9.3");
    ASSERT_NE(serviceList(w), nullptr);
    // Files are joined with newlines in reply order, with the dot file kept.
    EXPECT_EQ(serviceList(w)->toPlainText(), "main.py\nlib/util.py\n.placeholder");
    EXPECT_EQ(fake->methodsCalled(),
              (std::vector<std::string>{"version", "system.listMethods", "get_filelist"}));

    // Clearing first means only the switch's calls are counted: extended mode reads the version
    // and the methods again but never the files.
    fake->clearCalls();
    middlePress(w);
    EXPECT_TRUE(w.extended());
    ASSERT_NE(serviceList(w), nullptr);
    EXPECT_EQ(serviceList(w)->toPlainText(), "system.listMethods\nversion\nget_filelist\nplcstart");
    EXPECT_EQ(fake->methodsCalled(), (std::vector<std::string>{"version", "system.listMethods"}));

    // Back to normal: one copy of everything, as when it opened.
    middlePress(w);
    EXPECT_FALSE(w.extended());
    // After switching there and back, each widget exists once, so the old content was removed and
    // not stacked.
    EXPECT_EQ(w.findChildren<QWidget*>("content").size(), 1);
    for (const char* n : {"lbl_title", "lbl_version", "lbl_sorbel", "lbl_notice", "lbl_website"})
        EXPECT_EQ(w.findChildren<QLabel*>(n).size(), 1) << n;
    EXPECT_EQ(w.findChildren<QPlainTextEdit*>().size(), 1);
    EXPECT_EQ(w.findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(serviceList(w)->toPlainText(), "main.py\nlib/util.py\n.placeholder");
}

// In normal mode none of these shows a list; after a switch the methods do.
TEST_F(VarkoInfoTest, ServiceListAppearsOnlyWithAFirstEntry) {
    // Every case shows no list in normal mode; extended is what the list must show after one
    // switch.
    struct Case {
        const char* what;
        std::function<void(FakeService&)> script;
        const char* extended;  // the list after a switch, nullptr for none
    };
    const char* const methods = "system.listMethods\nversion";
    const Case cases[] = {
        {"no get_filelist",
         [](FakeService& f) { f.reply("system.listMethods", strings({"system.listMethods", "version"})); },
         methods},
        {"empty file list",
         [](FakeService& f) {
             f.reply("system.listMethods", strings({"get_filelist"}));
             f.reply("get_filelist", ValueList{});
         },
         "get_filelist"},
        {"first file name empty",
         [](FakeService& f) {
             f.reply("system.listMethods", strings({"get_filelist"}));
             // An empty first name hides the list even though a real name follows.
             f.reply("get_filelist", strings({"", "main.py"}));
         },
         "get_filelist"},
        {"empty method list",
         [](FakeService& f) { f.reply("system.listMethods", ValueList{}); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<FakeService>();
        fake->reply("version", "1.0.0");
        c.script(*fake);
        VarkoInfo w(nullptr, fake, "0.8.0");
        // Checked before any show, so the list is decided when the window is built.
        EXPECT_EQ(serviceList(w), nullptr);
        middlePress(w);
        if (c.extended == nullptr) {
            EXPECT_EQ(serviceList(w), nullptr);
        } else {
            ASSERT_NE(serviceList(w), nullptr);
            EXPECT_EQ(serviceList(w)->toPlainText(), c.extended);
        }
    }
}

TEST_F(VarkoInfoTest, FailingCallsLeaveTheirItemOutAndTheWindowOpens) {
    struct Case {
        const char* what;
        std::function<void(FakeService&)> script;
        const char* sorbelVersion;
        bool list;
    };
    // A bad version shows "not conn." but leaves the list; a bad method or file list keeps the
    // version but drops the list; offline loses both.
    const Case cases[] = {
        {"version times out", [](FakeService& f) { f.failTransport("version"); }, "not conn.", true},
        {"version is a number", [](FakeService& f) { f.reply("version", 7); }, "not conn.", true},
        {"version faults", [](FakeService& f) { f.fault("version", 1, "boom"); }, "not conn.", true},
        {"method list times out",
         [](FakeService& f) { f.failTransport("system.listMethods"); }, "0.9.3", false},
        {"method list is text",
         [](FakeService& f) { f.reply("system.listMethods", "get_filelist"); }, "0.9.3", false},
        {"method list holds a number",
         [](FakeService& f) { f.reply("system.listMethods", ValueList{Value("get_filelist"), Value(3)}); },
         "0.9.3", false},
        {"file list times out", [](FakeService& f) { f.failTransport("get_filelist"); }, "0.9.3", false},
        {"file list is a struct",
         [](FakeService& f) { f.reply("get_filelist", ValueStruct{{"main.py", Value(1)}}); }, "0.9.3",
         false},
        {"everything offline", [](FakeService& f) { f.setOffline(true); }, "not conn.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = sorbel();
        c.script(*fake);
        VarkoInfo w(nullptr, fake, "0.8.0");
        w.show();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(label(w, "lbl_sorbelversion")->text(), c.sorbelVersion);
        EXPECT_EQ(serviceList(w) != nullptr, c.list);
        EXPECT_NE(label(w, "lbl_website"), nullptr);
        EXPECT_NE(w.findChild<QPushButton*>("btn_close"), nullptr);
    }
}

TEST_F(VarkoInfoTest, EscapeCloseAndTheWindowButtonClose) {
    // Escape, the Close button and closing the window itself must all hide it.
    const std::pair<const char*, std::function<void(VarkoInfo&)>> ways[] = {
        {"Escape", [](VarkoInfo& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Close", [](VarkoInfo& w) {
             QTest::mouseClick(w.findChild<QPushButton*>("btn_close"), Qt::LeftButton);
         }},
        {"window", [](VarkoInfo& w) { w.close(); }},
    };
    for (const auto& [what, closeBy] : ways) {
        SCOPED_TRACE(what);
        VarkoInfo w(nullptr, sorbel(), "0.8.0");
        w.show();
        closeBy(w);
        EXPECT_FALSE(w.isVisible());
    }
    // Also after a switch, when the content is a new one.
    VarkoInfo w(nullptr, sorbel(), "0.8.0");
    w.show();
    middlePress(w);
    QTest::mouseClick(w.findChild<QPushButton*>("btn_close"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(VarkoInfoTest, LeftPressOnTheWebsiteOpensIt) {
    const QUrl site(QStringLiteral(GANTREL_WEBSITE));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(site.scheme(), &catcher, "open");
    VarkoInfo w(nullptr, nullptr, "0.8.0");
    w.show();
    // A right press on the website and a left press elsewhere must open nothing.
    QTest::mouseClick(label(w, "lbl_website"), Qt::RightButton);
    QTest::mouseClick(label(w, "lbl_version"), Qt::LeftButton);
    EXPECT_TRUE(catcher.opened.isEmpty());
    QTest::mouseClick(label(w, "lbl_website"), Qt::LeftButton);
    // Unset before the assertions, since a failing ASSERT returns early and would leave the
    // handler registered.
    QDesktopServices::unsetUrlHandler(site.scheme());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), site);
}

// A service can send anything as its version: it is shown as it came, never
// as a link or an image, and an ampersand stays an ampersand.
TEST_F(VarkoInfoTest, DeviceVersionIsShownAsPlainText) {
    // Each holds markup or an entity that rich text would render.
    const char* hostile[] = {
        "<a href=\"http://evil.example/\">update now</a>",
        "<img src=\"/etc/passwd\">",
        "0.9 &Beta <b>bold</b>",
    };
    for (const char* version : hostile) {
        auto fake = sorbel();
        fake->reply("version", version);
        VarkoInfo w(nullptr, fake, "0.8.0");
        w.show();
        QLabel* shown = label(w, "lbl_sorbelversion");
        // Text comes back exactly as sent, entities included, undecoded.
        EXPECT_EQ(shown->text(), QString::fromUtf8(version));
        EXPECT_EQ(shown->textFormat(), Qt::PlainText) << version;
        // The window's own version label is plain text too.
        EXPECT_EQ(label(w, "lbl_version")->textFormat(), Qt::PlainText);
    }
}

// A service that answers its version with megabytes: laying out such a label
// took minutes at every repaint and stopped every timer of the program.
TEST_F(VarkoInfoTest, AHugeVersionIsShownCut) {
    auto fake = sorbel();
    // 4 << 20 is 4194304 nines.
    fake->reply("version", std::string(4 << 20, '9'));
    VarkoInfo w(nullptr, fake, "0.8.0");
    w.show();
    const QString shown = label(w, "lbl_sorbelversion")->text();
    // Cut to kShownTextMax characters, the last of them the ellipsis U+2026.
    EXPECT_EQ(shown.size(), kShownTextMax);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("999")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // Rendering into a pixmap makes the cut label go through layout and paint within the test.
    w.grab();  // lays out and paints what is shown
}

}  // namespace
}  // namespace gantrel

#include "varkoinfo_test.moc"
