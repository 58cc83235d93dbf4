// Walks every window of this build, in English and in German, as a keyboard
// and screen-reader user meets it: every control that takes focus has a name
// a screen reader can say, no two mnemonics of one window (or one menu) share
// a letter, and every text the window asked to translate has a German entry.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QSet>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/gantrel.h"
#include "app/windowkinds.h"
#include "logs/logfindbar.h"
#include "logs/logpane.h"
#include "options/aclmanager.h"
#include "options/mqttmanager.h"
#include "service/timeout.h"
#include "settings/mytools.h"
#include "support/linkwait.h"
#include "support/python.h"
#include "support/simulator.h"
#include "support/temphome.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"

namespace gantrel::test {
namespace {

// The keys of the merged German catalog the build compiled, read by the
// catalog check's own parser.
QSet<QString> catalogKeys() {
    QSet<QString> keys;
    const QByteArray json = test::runPython(
        {QStringLiteral(GANTREL_SOURCE_DIR "/tests/i18n/check_catalog.py"), QStringLiteral("--keys"),
         QStringLiteral(GANTREL_BINARY_DIR "/resources/de-gantrel.po")});
    for (const QJsonValue& key : QJsonDocument::fromJson(json).array()) keys.insert(key.toString());
    return keys;
}

struct Fault {
    QString window;
    QString what;
};

class Walker {
public:
    Walker(QString language, std::vector<Fault>& faults)
        : language_(std::move(language)), faults_(faults) {}

    // Returns what was checked, for the run's summary.
    QString walk(const QString& name, QWidget* window) {
        window_ = name;
        controls_ = 0;
        mnemonics_ = 0;
        checkNames(window);
        // Alt+letter reaches the window's buttons, buddies, tabs and the menu
        // bar together; inside a menu only that menu's items count.
        std::map<QChar, QString> windowKeys;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window)) continue;
            checkHasKey(w);
            if (auto* b = qobject_cast<QAbstractButton*>(w)) claim(windowKeys, b->text(), w);
            if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) claim(windowKeys, l->text(), w);
            if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable())
                claim(windowKeys, g->title(), w);
            if (auto* t = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < t->count(); ++i) claim(windowKeys, t->tabText(i), w);
            if (auto* bar = qobject_cast<QMenuBar*>(w)) {
                for (QAction* a : bar->actions()) {
                    if (!a->isVisible()) continue;
                    claim(windowKeys, a->text(), w);
                    if (a->menu()) walkMenu(a->menu());
                }
            }
        }
        return QStringLiteral("%1 (%2 controls, %3 mnemonics)").arg(name).arg(controls_).arg(mnemonics_);
    }

private:
    void fault(const QString& what) { faults_.push_back({language_ + " " + window_, what}); }

    static QString describe(QWidget* w) {
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                                             w->objectName());
    }

    void claim(std::map<QChar, QString>& keys, const QString& text, QWidget* w) {
        const QChar key = mnemonicOf(text);
        if (key.isNull()) return;
        ++mnemonics_;
        auto [it, fresh] = keys.emplace(key, text);
        if (!fresh)
            fault(QStringLiteral("mnemonic '%1' of \"%2\" (%3) clashes with \"%4\"")
                      .arg(key, text, describe(w), it->second));
    }

    // Every push button, check box, radio button and buddied label is
    // reached by Alt+letter, save the controls made once per device or IO.
    void checkHasKey(QWidget* w) {
        QString text;
        if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            text = static_cast<QAbstractButton*>(w)->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            text = l->text();
        else
            return;
        if (keptWithoutMnemonic(w)) {
            if (!w->objectName().startsWith(QStringLiteral("btn_device_")) &&
                w->objectName() != QStringLiteral("ckb_io"))
                fault(QStringLiteral("%1 is kept without an access key but is not one per device or IO")
                          .arg(describe(w)));
            return;
        }
        if (mnemonicOf(text).isNull())
            fault(QStringLiteral("%1 \"%2\" has no access key").arg(describe(w), text));
    }

    void walkMenu(QMenu* menu) {
        std::map<QChar, QString> keys;
        for (QAction* a : menu->actions()) {
            if (!a->isVisible() || a->isSeparator()) continue;
            const QChar key = mnemonicOf(a->text());
            if (!key.isNull()) {
                ++mnemonics_;
                auto [it, fresh] = keys.emplace(key, a->text());
                if (!fresh)
                    fault(QStringLiteral("menu \"%1\": mnemonic '%2' of \"%3\" clashes with \"%4\"")
                              .arg(menu->title(), key, a->text(), it->second));
            }
            if (a->menu()) walkMenu(a->menu());
        }
    }

    // A control a keyboard user can land on must be announced by name. Parts
    // of a compound control (a spin box's line edit) pass focus on and are
    // named through their owner.
    void checkNames(QWidget* window) {
        QList<QWidget*> all = window->findChildren<QWidget*>();
        all.prepend(window);
        for (QWidget* w : all) {
            if (w == window || w->focusPolicy() == Qt::NoFocus || w->focusProxy()) continue;
            if (!w->isVisibleTo(window)) continue;
            ++controls_;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty()) fault(QStringLiteral("%1 has no accessible name").arg(describe(w)));
        }
    }

    QString language_;
    std::vector<Fault>& faults_;
    QString window_;
    int controls_ = 0;
    int mnemonics_ = 0;
};

// The walk itself must see what it is meant to find.
TEST(WindowWalkFixture, FindsUnnamedControlsAndClashingMnemonics) {
    QWidget window;
    auto* save = new QPushButton("&Save", &window);
    auto* start = new QPushButton("&Start", &window);
    auto* literal = new QPushButton("Salt && &Pepper", &window);
    auto* unnamed = new QLineEdit(&window);
    unnamed->setObjectName("txt_unnamed");
    auto* label = new QLabel("&Name", &window);
    auto* named = new QLineEdit(&window);
    label->setBuddy(named);
    auto* hidden = new QLineEdit(&window);
    hidden->hide();
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{save, start, literal, unnamed, label, named, hidden})
        layout->addWidget(w);
    window.show();

    std::vector<Fault> faults;
    Walker("en", faults).walk("fixture", &window);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_TRUE(faults[0].what.contains("txt_unnamed")) << faults[0].what.toStdString();
    EXPECT_TRUE(faults[1].what.contains("\"&Start\"") && faults[1].what.contains("\"&Save\""))
        << faults[1].what.toStdString();

    faults.clear();
    start->setText("S&tart");
    unnamed->setAccessibleName("Comment");
    Walker("en", faults).walk("fixture", &window);
    EXPECT_TRUE(faults.empty()) << faults[0].what.toStdString();

    // A box without a key is found; one per device is let be, but only that.
    auto* keyless = new QCheckBox("Autorefresh", &window);
    keyless->setObjectName("ckb_auto");
    auto* device = new QPushButton("1 | Pump", &window);
    device->setObjectName("btn_device_1");
    keepWithoutMnemonic(device);
    auto* excused = new QPushButton("Exit", &window);
    excused->setObjectName("btn_exit");
    keepWithoutMnemonic(excused);
    for (QWidget* w : std::initializer_list<QWidget*>{keyless, device, excused}) layout->addWidget(w);
    QCoreApplication::sendPostedEvents();  // a layout shows what it gets later
    Walker("en", faults).walk("fixture", &window);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_TRUE(faults[0].what.contains("ckb_auto") && faults[0].what.contains("no access key"))
        << faults[0].what.toStdString();
    EXPECT_TRUE(faults[1].what.contains("btn_exit")) << faults[1].what.toStdString();
}

class WindowWalk : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Prompt::clearShown();
        Prompt::setTestMode(true);
        qApp->setQuitOnLastWindowClosed(false);
        setSocketTimeout(kTimeoutProbeSeconds);
        setResourceRoot(QStringLiteral(GANTREL_BINARY_DIR "/bin"));
    }
    void TearDown() override {
        installTranslation(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Prompt::clearShown();
        setSocketTimeout(kTimeoutProbeSeconds);
    }
    TempHome home;
};

TEST_P(WindowWalk, EveryWindowIsNamedAndFreeOfMnemonicClashes) {
    const QString language = QString::fromLatin1(GetParam());
    // Keys the German catalog lacks, as the windows ask for them.
    QSet<QString> untranslated;
    if (language == u"de") {
        const QSet<QString> known = catalogKeys();
        ASSERT_FALSE(known.isEmpty()) << "the merged German catalog is not in the build tree";
        TransFn de = gettrans(language);
        installTranslation([de, known, &untranslated](const QString& key) {
            if (!known.contains(key)) untranslated.insert(key);
            return de(key);
        });
        ASSERT_NE(de("Exit"), "Exit") << "the German catalog does not load";
    }

    Simulator sim;
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
    std::vector<Fault> faults;
    Walker walker(language, faults);
    QStringList walked;

    auto main = std::make_unique<Gantrel>(nullptr, defaultWindowKinds());
    main->show();
    walked << walker.walk("main window", main.get());

    ASSERT_TRUE(connectAndWait(*main, "sim"));
    ASSERT_NE(main->cli(), nullptr) << sim.errorOutput().toStdString();
    const DeviceServicePtr cli = main->cli();
    const int mode = main->xmlmode();
    QStringList parts;
    for (int v : main->varkopyversion()) parts << QString::number(v);
    const QString version = parts.join(u'.');

    const WindowKinds kinds = defaultWindowKinds();
    QWidget host;
    MqttSettings mqtt{
        {"mqttbasetopic", QStringLiteral("varko01")}, {"mqttclient_id", QString()},
        {"mqttbroker_address", QStringLiteral("127.0.0.1")}, {"mqttpassword", QString()},
        {"mqttport", 1883}, {"mqttsend_on_event", 0}, {"mqttsendinterval", 30}, {"mqtttls_set", 0},
        {"mqttusername", QString()}, {"mqttwrite_outputs", 0}};
    using Factory = std::function<QWidget*()>;
    const std::vector<std::pair<QString, Factory>> windows = {
        {"connections", kinds.connections ? Factory([&] { return kinds.connections(&host); }) : nullptr},
        {"info", kinds.info ? Factory([&] { return kinds.info(&host, cli, version); }) : nullptr},
        {"logs", kinds.logs ? Factory([&] { return kinds.logs(&host, cli); }) : nullptr},
        {"options", kinds.options ? Factory([&] { return kinds.options(&host, cli); }) : nullptr},
        {"legacy options",
         kinds.legacyOptions ? Factory([&] { return kinds.legacyOptions(&host, cli); }) : nullptr},
        {"program",
         kinds.program ? Factory([&] { return kinds.program(&host, cli, mode, "sim"); }) : nullptr},
        {"developer",
         kinds.developer ? Factory([&] { return kinds.developer(&host, cli, mode, "sim"); }) : nullptr},
        {"watch", kinds.watch ? Factory([&] { return kinds.watch(&host, cli, mode); }) : nullptr},
        // The options dialogs' own dialogs, with what the options hand them.
        {"mqtt", Factory([&] { return new MqttManager(&host, mqtt); })},
        {"access list",
         Factory([&] { return new AclManager(&host, 0, 4, QStringLiteral("10.0.0.*,2 192.168.1.5,4")); })},
    };
    for (const auto& [name, make] : windows) {
        if (!make) continue;
        SCOPED_TRACE(name.toStdString());
        QWidget* w = nullptr;
        try {
            w = make();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name.toStdString() << " could not be built: " << e.what();
            continue;
        }
        ASSERT_NE(w, nullptr);
        w->show();
        // Windows read what they show on the connection's thread, and a
        // layout shows the controls built from the answer a moment later.
        ASSERT_TRUE(linkIdle(*cli));
        QCoreApplication::sendPostedEvents();
        // The log panes' find bars show only on Ctrl+F: walked open.
        for (LogPane* pane : w->findChildren<LogPane*>()) pane->findBar()->open();
        walked << walker.walk(name, w);
        if (auto* closable = dynamic_cast<ClosableWindow*>(w)) closable->shutdown();
        delete w;
    }
    // The watch and developer panels live inside the main window: their
    // keys and the window's own are one set.
    ASSERT_TRUE(pollAndWait(*main));
    main->plcdevelop();
    main->plcdebug();
    ASSERT_TRUE(linkIdle(*cli));
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(main->debugframe(), nullptr);
    ASSERT_NE(main->developframe(), nullptr);
    ASSERT_TRUE(main->debugframe()->isVisibleTo(main.get()));
    walked << walker.walk("main window with both panels", main.get());

    std::printf("window walk (%s): %s\n", GetParam(), qPrintable(walked.join(", ")));

    for (const Fault& f : faults) ADD_FAILURE() << f.window.toStdString() << ": " << f.what.toStdString();
    for (const QString& key : untranslated) ADD_FAILURE() << "no German entry for: " << key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowWalk, ::testing::Values("en", "de"));

// What a window shows and did: its remote calls, its boxes, and the state of
// every control. Two windows built alike and handled alike show the same.
class RecordingService : public DeviceService {
public:
    explicit RecordingService(DeviceServicePtr inner) : inner_(std::move(inner)) {}
    Value call(const std::string& method, const ValueList& params) override {
        calls.push_back(method);
        return inner_->call(method, params);
    }
    std::vector<std::string> calls;

private:
    DeviceServicePtr inner_;
};

QStringList snapshot(QWidget* window, const RecordingService& service) {
    // Polls come when their timer says, not because of what was changed.
    static const std::set<std::string> polls = {"ps_values", "plcexitcode", "load_plclog",
                                                "load_sorbellog"};
    QStringList out;
    for (const std::string& c : service.calls)
        if (!polls.count(c)) out << QStringLiteral("call %1").arg(QString::fromStdString(c));
    for (const Prompt::Shown& p : Prompt::shown()) out << QStringLiteral("box %1").arg(p.text);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString line = QStringLiteral("%1#%2 %3%4")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(w->isEnabled() ? "enabled" : "disabled")
                           .arg(w->isVisibleTo(window) ? "" : " hidden");
        if (auto* b = qobject_cast<QAbstractButton*>(w)) line += b->isChecked() ? " checked" : "";
        if (auto* e = qobject_cast<QLineEdit*>(w)) line += " text=" + e->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) line += QStringLiteral(" index=%1").arg(c->currentIndex());
        out << line;
    }
    return out;
}

// The check boxes and radio buttons an operator can change in `window`.
QList<QAbstractButton*> toggles(QWidget* window) {
    QList<QAbstractButton*> out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isCheckable() && b->isVisibleTo(window) && b->isEnabled()) out << b;
    return out;
}

// A screen reader changes a check box through its "Toggle" action, which
// changes the state without a click. A box whose change starts work must do
// the same work either way, once. Every box enabled when the window opens is
// tried, and every box that one of those enables in turn.
TEST(WindowToggles, EveryCheckBoxAnswersTheAccessibleToggleAsAClick) {
    Prompt::setTestMode(true);
    qApp->setQuitOnLastWindowClosed(false);
    TempHome home;
    Simulator sim;
    Simulator legacySim({"--version", "0.5.9"});
    ASSERT_TRUE(saveConnections({{"sim", {"127.0.0.1", QString::number(sim.port())}}}));
    const WindowKinds kinds = defaultWindowKinds();
    const ClientFactory clients = defaultClientFactory();
    QWidget host;
    using Factory = std::function<QWidget*(DeviceServicePtr)>;
    const int mode = 4;
    struct Window {
        QString name;
        int port;
        Factory make;
    };
    const std::vector<Window> windows = {
        {"connections", sim.port(), [&](DeviceServicePtr) { return kinds.connections(&host); }},
        {"logs", sim.port(), [&](DeviceServicePtr cli) { return kinds.logs(&host, cli); }},
        {"options", sim.port(), [&](DeviceServicePtr cli) { return kinds.options(&host, cli); }},
        {"legacy options", legacySim.port(),
         [&](DeviceServicePtr cli) { return kinds.legacyOptions(&host, cli); }},
        {"program", sim.port(), [&](DeviceServicePtr cli) { return kinds.program(&host, cli, mode, "sim"); }},
        {"developer", sim.port(),
         [&](DeviceServicePtr cli) { return kinds.developer(&host, cli, mode, "sim"); }},
        {"watch", sim.port(), [&](DeviceServicePtr cli) { return kinds.watch(&host, cli, mode); }},
    };
    auto keyOf = [](QAbstractButton* b) { return b->objectName() + u'|' + b->text(); };
    int checked = 0;
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name.toStdString());
        // Builds the window afresh, clicks the boxes of `prefix`, then
        // changes box `target` one way (if given) and returns what came of
        // it; `shownKeys` gets the boxes that could be changed before that.
        auto run = [&](const QStringList& prefix, const QString& target, bool accessible,
                       QStringList* shownKeys) {
            setSocketTimeout(kTimeoutConnectedSeconds);
            auto service = std::make_shared<RecordingService>(clients("127.0.0.1", window.port));
            Prompt::clearShown();
            std::unique_ptr<QWidget> w(window.make(service));
            w->show();
            QCoreApplication::processEvents();
            auto find = [&](const QString& key) -> QAbstractButton* {
                for (QAbstractButton* b : toggles(w.get()))
                    if (keyOf(b) == key) return b;
                return nullptr;
            };
            for (const QString& key : prefix) {
                if (QAbstractButton* b = find(key)) b->click();
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            }
            if (shownKeys)
                for (QAbstractButton* b : toggles(w.get())) *shownKeys << keyOf(b);
            QStringList shown;
            if (QAbstractButton* box = target.isEmpty() ? nullptr : find(target)) {
                service->calls.clear();
                Prompt::clearShown();
                if (accessible) {
                    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
                    QAccessibleActionInterface* action = iface ? iface->actionInterface() : nullptr;
                    EXPECT_NE(action, nullptr) << target.toStdString();
                    if (action) action->doAction(QAccessibleActionInterface::toggleAction());
                } else {
                    box->click();
                }
                // Work a change starts just after it has happened.
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
                shown = snapshot(w.get(), *service);
            }
            if (auto* closable = dynamic_cast<ClosableWindow*>(w.get())) closable->shutdown();
            w.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return shown;
        };
        // The boxes to try, each with the clicks that make it changeable.
        QStringList atStart;
        run({}, {}, false, &atStart);
        std::vector<std::pair<QStringList, QString>> targets;
        for (const QString& key : atStart) targets.push_back({{}, key});
        QSet<QString> seen(atStart.begin(), atStart.end());
        for (const QString& first : atStart) {
            QStringList after;
            run({first}, {}, false, &after);
            for (const QString& key : after)
                if (!seen.contains(key)) {
                    seen.insert(key);
                    targets.push_back({{first}, key});
                }
        }
        for (const auto& [prefix, key] : targets) {
            const QStringList clicked = run(prefix, key, false, nullptr);
            const QStringList toggled = run(prefix, key, true, nullptr);
            ++checked;
            EXPECT_EQ(toggled.join(u'\n').toStdString(), clicked.join(u'\n').toStdString())
                << window.name.toStdString() << ": " << key.toStdString()
                << (prefix.isEmpty() ? "" : " after " + prefix.join(", ").toStdString());
        }
    }
    std::printf("window toggles: %d check boxes and radio buttons changed both ways\n", checked);
    EXPECT_GT(checked, 0);
    Prompt::clearShown();
    setSocketTimeout(kTimeoutProbeSeconds);
}

}  // namespace
}  // namespace gantrel::test
