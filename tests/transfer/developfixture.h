#pragma once
// A developer panel on a stand-in main window, a temporary home and a
// temporary development folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "service/deviceservice.h"
#include "settings/mytools.h"
#include "support/temphome.h"
#include "support/widgets.h"
#include "transfer/varkodevelop.h"
#include "ui/prompt.h"

namespace gantrel::test {

// The box that follows every upload of a program.
inline constexpr const char* kReminder =
    "A PLC program has been uploaded. Please check the PLC options to see if the correct program "
    "is specified as the start program.";

class DevelopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        ASSERT_TRUE(work.isValid());
    }
    void TearDown() override { Prompt::clearShown(); }

    // Writes a file below the development folder, creating its folders.
    QString put(const QString& relative, const QByteArray& content = "x = 1\n") {
        const QString path = work.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(content);
        return path;
    }
    QString folder() const { return work.path(); }

    // The panel lives on `top`, which stands for the main window.
    VarkoDevelop* makePanel(DeviceServicePtr service, int level = 3,
                            const QString& name = QStringLiteral("lab")) {
        return new VarkoDevelop(top.get(), std::move(service), level, name);
    }
    // Chooses `path` with the folder chooser.
    static void choose(VarkoDevelop* panel, const QString& path) {
        Prompt::queuePaths({path});
        panel->btn_selectpath();
    }
    static QTreeWidget* list(VarkoDevelop* panel) {
        return namedChild<QTreeWidget>(panel, "tree_files");
    }
    static QStringList rows(VarkoDevelop* panel) {
        QStringList out;
        QTreeWidget* t = list(panel);
        for (int i = 0; i < t->topLevelItemCount(); ++i) out << t->topLevelItem(i)->text(0);
        return out;
    }
    // Selects the rows with these shown texts, as a click with Ctrl would.
    static void select(VarkoDevelop* panel, const QStringList& names) {
        QTreeWidget* t = list(panel);
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            t->topLevelItem(i)->setSelected(names.contains(t->topLevelItem(i)->text(0)));
    }
    // Remembered entry of a connection, as another run would have left it.
    static void remember(const QString& name, const PyValue& entry) {
        ASSERT_TRUE(DeviceDefaults::developer()._savedefaults(name, entry));
    }
    static PyValue entry(bool pathselected, const QString& watchpath, const QStringList& files) {
        PyList list;
        for (const QString& f : files) list.push_back(PyValue::str(f.toStdString()));
        return PyValue::dict({{PyValue::str("pathselected"), PyValue::boolean(pathselected)},
                              {PyValue::str("watchpath"), PyValue::str(watchpath.toStdString())},
                              {PyValue::str("watchfiles"), PyValue::list(std::move(list))}});
    }

    TempHome home;
    QTemporaryDir work;
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
};

}  // namespace gantrel::test
