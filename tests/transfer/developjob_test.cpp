// The push from the panel on the in-process fake: which calls go out in
// which order, what is shown afterwards, and that no failure leaves the PLC
// program stopped or reaches the service with a file that cannot be read.

#include <QPushButton>
#include <cstdio>

#include "transfer/developfixture.h"
#include "support/fakeservice.h"
#include "transfer/core/developjob.h"

namespace gantrel::test {
namespace {

using Calls = std::vector<std::string>;

// The fake answers each call of a successful push by default: stop and start succeed, the
// configuration names main.py as start program with autostart, and uploads return true. Single
// tests change one reply before building the panel.
class DevelopJobTest : public DevelopFixture {
protected:
    void SetUp() override {
        DevelopFixture::SetUp();
        fake->reply("plcstop", true);
        fake->reply("plcstart", true);
        fake->reply("get_config", Value(ValueStruct{{"plcprogram", Value("main.py")},
                                                    {"autostart", Value(1)}}));
        fake->reply("plcupload", true);
    }
    // A panel on the work folder with these rows selected.
    VarkoDevelop* panelWith(const QStringList& files) {
        // Files are written before the panel exists and the folder is chosen, so the list already
        // holds them when rows are selected.
        for (const QString& f : files) put(f);
        VarkoDevelop* p = makePanel(fake);
        choose(p, folder());
        select(p, files);
        // Drops the boxes and calls caused by building and choosing, so each test observes only
        // its own push.
        Prompt::clearShown();
        fake->clearCalls();
        return p;
    }
    QStringList uploadedNames() const {
        QStringList out;
        for (const auto& c : fake->calls())
            if (c.method == "plcupload") out << QString::fromStdString(c.params.at(1).asString());
        return out;
    }
    std::shared_ptr<FakeService> fake = std::make_shared<FakeService>();
};

// One push scenario: which button is pressed, which files are selected, the exact sequence of
// calls expected, and whether the reminder box follows.
struct Road {
    const char* what;
    bool stopRestart;
    QStringList files;
    Calls calls;
    bool reminder;
};

class RoadTest : public DevelopJobTest, public ::testing::WithParamInterface<Road> {};

TEST_P(RoadTest, SendsInOrderAndRemindsOnlyWithoutTheStartProgram) {
    const Road r = GetParam();
    VarkoDevelop* p = panelWith(r.files);
    // stopRestart picks the button that wraps the upload in plcstop and plcstart.
    namedChild<QPushButton>(p, r.stopRestart ? "btn_stopuploadstart" : "btn_justupload")->click();
    // get_config comes after plcstop and before the uploads, with one plcupload per selected file.
    EXPECT_EQ(fake->methodsCalled(), r.calls);
    EXPECT_EQ(uploadedNames(), r.files) << "names relative to the folder, in list order";
    if (r.reminder) {
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Information);
        EXPECT_EQ(Prompt::shown()[0].title, "Information");
        EXPECT_EQ(Prompt::shown()[0].text, kReminder);
        EXPECT_EQ(Prompt::shown()[0].parentAtShow, top.get());
    } else {
        EXPECT_TRUE(Prompt::shown().empty()) << "no success box";
    }
}

// A reminder is expected exactly when the uploaded files leave out main.py, the start program in
// the default configuration: util.py alone, or util.py with lib/io.py.
INSTANTIATE_TEST_SUITE_P(
    Roads, RoadTest,
    ::testing::Values(
        Road{"justUploadWithStart", false, {"main.py", "lib/io.py"},
             {"get_config", "plcupload", "plcupload"}, false},
        Road{"justUploadWithoutStart", false, {"util.py"}, {"get_config", "plcupload"}, true},
        Road{"stopUploadStartWithStart", true, {"main.py"},
             {"plcstop", "get_config", "plcupload", "plcstart"}, false},
        Road{"stopUploadStartWithoutStart", true, {"util.py", "lib/io.py"},
             {"plcstop", "get_config", "plcupload", "plcupload", "plcstart"}, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Without plcprogram in the configuration the start program is taken to be none.py, so uploading
// none.py shows no reminder.
TEST_F(DevelopJobTest, StartProgramDefaultsToNonePy) {
    fake->reply("get_config", Value(ValueStruct{{"autostart", Value(1)}}));
    VarkoDevelop* p = panelWith({"none.py"});
    // false takes the road without plcstop and plcstart, like the Road cases with stopRestart
    // false.
    p->btn_domyjob(false);
    EXPECT_TRUE(Prompt::shown().empty());
}

// A scripted fault for one call, the calls expected with stop and restart, and the exact text of
// the error box.
struct Failure {
    const char* what;
    std::function<void(FakeService&)> script;
    Calls calls;  // with stop and start
    const char* box;
};

class FailureTest : public DevelopJobTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailureTest, StartsThePlcBeforeAnyBoxAndReportsTheFailure) {
    const Failure f = GetParam();
    f.script(*fake);
    VarkoDevelop* p = panelWith({"a.py", "b.py"});
    // Stays -1 until the box is shown; the queued answer's during hook records how many plcstart
    // calls had gone out at that moment.
    int startsWhenShown = -1;
    Prompt::Answer answer;
    answer.during = [&] { startsWhenShown = fake->count("plcstart"); };
    Prompt::queueAnswer(answer);
    p->btn_domyjob(true);
    EXPECT_EQ(fake->methodsCalled(), f.calls);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[0].title, "Error");
    EXPECT_EQ(Prompt::shown()[0].text.toStdString(), f.box);
    EXPECT_EQ(startsWhenShown, 1) << "the PLC program is started before the box waits";
}

const char* const kRefused = "The Varko could not process some parts of the transmission.";
const char* const kFailed = "Errors occurred during transmission";

// A plain false from plcupload gives kRefused; faults, transport failures, replies of the wrong
// type and configuration problems give kFailed. A configuration failure skips every upload, and a
// failed plcstop goes straight to plcstart, so the PLC is restarted in every case.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        Failure{"uploadRefused", [](FakeService& s) { s.reply("plcupload", false); },
                {"plcstop", "get_config", "plcupload", "plcstart"}, kRefused},
        Failure{"uploadFault", [](FakeService& s) { s.fault("plcupload", 3, "outside"); },
                {"plcstop", "get_config", "plcupload", "plcstart"}, kFailed},
        Failure{"uploadTimeout", [](FakeService& s) { s.failTransport("plcupload"); },
                {"plcstop", "get_config", "plcupload", "plcstart"}, kFailed},
        // Only boolean true is success; a truthy 1 is a reply of the wrong type.
        Failure{"uploadAnswersOne", [](FakeService& s) { s.reply("plcupload", 1); },
                {"plcstop", "get_config", "plcupload", "plcstart"}, kFailed},
        Failure{"uploadAnswersText", [](FakeService& s) { s.reply("plcupload", "True"); },
                {"plcstop", "get_config", "plcupload", "plcstart"}, kFailed},
        Failure{"configFault", [](FakeService& s) { s.fault("get_config", 1, "boom"); },
                {"plcstop", "get_config", "plcstart"}, kFailed},
        Failure{"configNotAMapping", [](FakeService& s) { s.reply("get_config", ValueList{}); },
                {"plcstop", "get_config", "plcstart"}, kFailed},
        Failure{"startProgramNotText",
                [](FakeService& s) {
                    // A start program that is not text is a failure; it does not fall back to the
                    // none.py default.
                    s.reply("get_config", Value(ValueStruct{{"plcprogram", Value(5)}}));
                },
                {"plcstop", "get_config", "plcstart"}, kFailed},
        Failure{"stopFails", [](FakeService& s) { s.failTransport("plcstop"); },
                {"plcstop", "plcstart"}, kFailed}),
    [](const auto& info) { return std::string(info.param.what); });

// A failed restart is reported on its own: the reminder for the missing start program still comes
// first, then a separate error box.
TEST_F(DevelopJobTest, FailedStartIsReportedAfterTheOutcome) {
    fake->failTransport("plcstart");
    VarkoDevelop* p = panelWith({"a.py"});
    p->btn_domyjob(true);
    EXPECT_EQ(fake->methodsCalled(), (Calls{"plcstop", "get_config", "plcupload", "plcstart"}));
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(Prompt::shown()[0].text, kReminder);
    EXPECT_EQ(Prompt::shown()[1].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[1].text,
              "The PLC program could not be started again. Please check its state.");
}

// The files are checked before any call, so a file that is gone stops the job before plcstop. Both
// roads show the same single error, naming the file relative to the folder.
TEST_F(DevelopJobTest, FileRemovedAfterListingSendsNothingAndNamesIt) {
    VarkoDevelop* p = panelWith({"a.py", "lib/b.py"});
    ASSERT_TRUE(QFile::remove(work.filePath("lib/b.py")));
    for (bool stopRestart : {true, false}) {
        Prompt::clearShown();
        p->btn_domyjob(stopRestart);
        EXPECT_TRUE(fake->calls().empty()) << "not even plcstop";
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        EXPECT_EQ(Prompt::shown()[0].text, "The file lib/b.py can not be read. Nothing was sent.");
    }
}

// The panel is deleted while the box waits; plcstart must already have gone out once, and
// returning from the box must not touch the deleted panel.
TEST_F(DevelopJobTest, PanelDestroyedWhileTheBoxWaits) {
    fake->reply("plcupload", false);
    VarkoDevelop* p = panelWith({"a.py"});
    Prompt::Answer answer;
    answer.during = [p] { delete p; };
    Prompt::queueAnswer(answer);
    p->btn_domyjob(true);
    EXPECT_EQ(fake->count("plcstart"), 1);
}

TEST_F(DevelopJobTest, AFileSwappedForASymlinkAfterListingIsNotSent) {
    // A checkout or a synced folder puts a link where a listed file was: its
    // target (a private key, say) must not go out under the listed name.
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath("id_rsa");
    QFile key(secret);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("PRIVATE KEY\n");
    key.close();
    VarkoDevelop* p = panelWith({"a.py", "lib/b.py"});
    ASSERT_TRUE(QFile::remove(work.filePath("lib/b.py")));
    // Same name as before, but now a symlink to a file outside the folder; the check before
    // plcstop must refuse it.
    ASSERT_TRUE(QFile::link(secret, work.filePath("lib/b.py")));
    p->btn_domyjob(true);
    EXPECT_TRUE(fake->calls().empty()) << "not even plcstop";
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[0].text, "The file lib/b.py can not be read. Nothing was sent.");
}

TEST_F(DevelopJobTest, AFileChangedWhileTheJobRunsStopsItAndStartsThePlc) {
    VarkoDevelop* p = panelWith({"a.py", "b.py"});
    // Checked before plcstop; replaced while the PLC program stops.
    fake->handle("plcstop", [this](const ValueList&) {
        // rename puts a new file, with a new inode, under the checked name while the PLC program
        // stops, so the file read later is not the one that was checked.
        put("b.py.new", "other\n");
        EXPECT_EQ(::rename(QFile::encodeName(work.filePath("b.py.new")).constData(),
                           QFile::encodeName(work.filePath("b.py")).constData()),
                  0);
        return Value(true);
    });
    p->btn_domyjob(true);
    // The job stops at b.py, yet a.py is still uploaded and the PLC is started again.
    EXPECT_EQ(fake->methodsCalled(), (Calls{"plcstop", "get_config", "plcupload", "plcstart"}));
    EXPECT_EQ(uploadedNames(), QStringList{"a.py"});
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown()[0].text,
              "The file b.py could not be sent: it changed or can no longer be read. The files "
              "before it were sent.");
}

TEST_F(DevelopJobTest, AFileChangedInPlaceAfterTheCheckIsNotSentAndNamed) {
    // The same file (same inode), rewritten while the files before it go
    // out: it used to be sent at whatever size it had by then, old and new
    // content mixed, and the job reported success.
    struct Case {
        const char* what;
        QIODevice::OpenMode mode;
        QByteArray content;
    };
    const Case cases[] = {
        {"grows", QIODevice::Append, QByteArray("more = 2\n").repeated(100)},
        {"is cut short", QIODevice::WriteOnly | QIODevice::Truncate, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VarkoDevelop* p = panelWith({"a.py", "b.py"});
        // b.py is rewritten to 300 bytes (50 lines of 6) before the push, and the rows are
        // selected again afterwards.
        put("b.py", QByteArray("x = 1\n").repeated(50));
        select(p, {"a.py", "b.py"});
        // The handler runs while a.py is uploaded, before b.py is read: grows appends 900 bytes
        // (1200 in all), and is cut short truncates b.py to 1 byte.
        fake->handle("plcupload", [&](const ValueList&) {
            QFile f(work.filePath("b.py"));
            EXPECT_TRUE(f.open(c.mode));
            f.write(c.content);
            return Value(true);
        });
        p->btn_domyjob(false);
        EXPECT_EQ(uploadedNames(), QStringList{"a.py"});
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        EXPECT_EQ(Prompt::shown()[0].text,
                  "The file b.py could not be sent: it changed since it was checked. The files "
                  "before it were sent.");
        // Each round builds and deletes its own panel.
        delete p;
    }
}

TEST_F(DevelopJobTest, OnePerFileLimitShownWithTheRefusal) {
    // Sparse files: sizes without disk. 65 MiB was over the panel's own
    // former limit; the limit shared with the program dialog is 1 GiB.
    const auto sparse = [this](const QString& name, qint64 size) {
        QFile f(work.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    };
    // 65 MiB (65 << 20) is under the shared limit; kMaxUploadFileSize + 1 is one byte over it.
    sparse("fits.bin", qint64{65} << 20);
    sparse("big.bin", kMaxUploadFileSize + 1);
    VarkoDevelop* p = panelWith({"a.py", "fits.bin"});
    p->btn_domyjob(false);
    EXPECT_EQ(uploadedNames(), (QStringList{"a.py", "fits.bin"}));

    // The second push swaps fits.bin for big.bin; the size check runs before any call, so not even
    // a.py is sent.
    select(p, {"a.py", "big.bin"});
    Prompt::clearShown();
    fake->clearCalls();
    p->btn_domyjob(false);
    EXPECT_TRUE(fake->calls().empty());
    ASSERT_EQ(Prompt::shown().size(), 1u);
    // The limit is shown as 1 GiB, with a no-break space between the number and the unit.
    EXPECT_EQ(Prompt::shown()[0].text,
              "The file big.bin is larger than the limit of 1\u00a0GiB. Nothing was sent.");
}

TEST(PlanDevelopUpload, RefusesPathsOutsideTheFolderBeforeReadingAny) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    auto write = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    };
    const QString small = write(dir.filePath("small.py"));
    const QString stray = write(elsewhere.filePath("stray.py"));

    // A trailing slash on the folder still gives names relative to it, here small.py.
    const UploadPlan ok = planDevelopUpload(dir.path() + "/", {small});
    ASSERT_EQ(ok.items.size(), 1u);
    EXPECT_EQ(ok.items[0].name, "small.py");

    // A file in another folder, a path that leaves the folder through .., and an absolute system
    // path must each be refused as Outside, with the path as given as the error's subject.
    for (const QString& outside :
         {stray, dir.filePath("../") + QFileInfo(stray).fileName(), QString("/etc/passwd")}) {
        SCOPED_TRACE(outside.toStdString());
        try {
            // small.py comes first and is valid, yet the whole call must throw rather than return
            // a plan with part of the files.
            planDevelopUpload(dir.path(), {small, outside});
            ADD_FAILURE() << "not refused";
        } catch (const TransferError& e) {
            EXPECT_EQ(e.reason(), TransferError::Reason::Outside);
            EXPECT_EQ(e.subject(), outside.toStdString());
        }
    }
}

}  // namespace
}  // namespace gantrel::test
