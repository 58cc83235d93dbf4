// The program dialog on the in-process fake service: enabling rules and the
// remembered choices, the hardware configuration codes, the driver reset,
// downloads that fail, strict replies, and closing under a box.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "support/fakeservice.h"
#include "transfer/archivemaker.h"
#include "transfer/programfixture.h"

namespace gantrel {
namespace {

using test::FakeService;
using Kind = Prompt::Kind;

// Builds a PyValue dictionary from name/value pairs, each name turned into a PyValue string.
// entry({}) gives an empty dictionary.
PyValue entry(std::initializer_list<std::pair<const char*, PyValue>> items) {
    PyValue d = PyValue::dict();
    for (const auto& [k, v] : items) d.set(PyValue::str(k), v);
    return d;
}
PyValue str(const char* s) { return PyValue::str(s); }

class VarkoProgramTest : public test::ProgramFixture {
protected:
    // Each test sets its replies or handlers on this fake before opening the dialog, and reads the
    // recorded calls afterwards.
    std::shared_ptr<FakeService> svc = std::make_shared<FakeService>();
};

TEST_F(VarkoProgramTest, BelowLevelThreeEveryUploadControlStaysDisabled) {
    // The remembered Zip choices still load at level 2: typeup shows index 2, even though it is
    // disabled.
    remember(entry({{"typeup", str("Zip archive")}, {"kestrixup", PyValue::boolean(true)},
                    {"typedown", str("Zip archive")}, {"kestrixdown", PyValue::boolean(true)}}));
    auto d = open(svc, 2);
    EXPECT_EQ(child<QComboBox>(*d, "var_typeup")->currentIndex(), 2);
    // The upload controls are off at this level, while the download controls, the reset and exit
    // stay on.
    for (const char* name : {"var_typeup", "ckb_cleanup", "ckb_kestrixup", "btn_upload",
                             "btn_setkestrixrsc"}) {
        EXPECT_FALSE(child<QWidget>(*d, name)->isEnabled()) << name;
    }
    for (const char* name : {"var_typedown", "ckb_kestrixdown", "btn_download",
                             "btn_getkestrixrsc", "btn_getprocimg", "btn_pandrelreset", "btn_exit"}) {
        EXPECT_TRUE(child<QWidget>(*d, name)->isEnabled()) << name;
    }
    // Even when reached, the uploads do nothing at this level.
    d->plcupload();
    d->setkestrixrsc();
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_TRUE(svc->calls().empty());
}

TEST_F(VarkoProgramTest, TypeRulesClearAndEnableTheConfigurationBoxes) {
    auto d = open(svc, 3);
    auto* down = child<QComboBox>(*d, "var_typedown");
    auto* up = child<QComboBox>(*d, "var_typeup");
    auto* kdown = child<QCheckBox>(*d, "ckb_kestrixdown");
    auto* kup = child<QCheckBox>(*d, "ckb_kestrixup");
    // Three download types and four upload types. Both kestrix boxes start disabled at index 0.
    EXPECT_EQ(down->count(), 3);
    EXPECT_EQ(up->count(), 4);
    EXPECT_FALSE(kdown->isEnabled());
    EXPECT_FALSE(kup->isEnabled());

    // Download side: index 2 enables the box. Back at 0 it is unchecked and disabled. At 1 it is
    // enabled but stays unchecked, so every type change clears the tick.
    down->setCurrentIndex(2);
    ASSERT_TRUE(kdown->isEnabled());
    kdown->setChecked(true);
    down->setCurrentIndex(0);
    EXPECT_FALSE(kdown->isChecked());
    EXPECT_FALSE(kdown->isEnabled());
    down->setCurrentIndex(1);
    EXPECT_FALSE(kdown->isChecked());
    EXPECT_TRUE(kdown->isEnabled());

    const struct {
        int type;
        bool enabled;
    } ups[] = {{2, true}, {0, false}, {3, true}, {1, false}};
    for (const auto& c : ups) {
        // The box is re-enabled and ticked before each step, so every step starts from the same
        // state.
        kup->setEnabled(true);
        kup->setChecked(true);
        up->setCurrentIndex(c.type);
        // setCurrentIndex has just made the index equal c.type, so the signal is emitted a second
        // time each step. The rule must give the same result when it runs twice.
        if (up->currentIndex() == c.type) Q_EMIT up->currentIndexChanged(c.type);
        EXPECT_EQ(kup->isEnabled(), c.enabled) << c.type;
        EXPECT_EQ(kup->isChecked(), c.enabled) << c.type;
    }
}

TEST_F(VarkoProgramTest, RemembersChoicesAndFallsBackOnUnknownOnes) {
    struct Case {
        const char* name;
        PyValue stored;
        int down, up;
        bool kdown, kup;
    };
    // Expected indices per case. TGZ archive gives download index 2, Folder gives upload 1, and
    // TGZ archive gives upload 3. "Dateien" and "zip archive" match no label exactly and fall back
    // to 0.
    const Case cases[] = {
        {"known", entry({{"typedown", str("TGZ archive")}, {"typeup", str("Folder")},
                         {"kestrixdown", PyValue::boolean(true)}}),
         2, 1, true, false},
        {"archive with box", entry({{"typeup", str("TGZ archive")},
                                    {"kestrixup", PyValue::boolean(true)}}),
         0, 3, false, true},
        {"unknown labels", entry({{"typedown", str("Dateien")}, {"typeup", str("zip archive")}}),
         0, 0, false, false},
        {"wrong kinds", entry({{"typedown", PyValue::integer(2)}, {"kestrixdown", PyValue::integer(1)}}),
         0, 0, false, false},
        {"files clears its box", entry({{"typedown", str("Files")},
                                        {"kestrixdown", PyValue::boolean(true)}}),
         0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remember(c.stored);
        auto d = open(svc, 3);
        EXPECT_EQ(child<QComboBox>(*d, "var_typedown")->currentIndex(), c.down);
        EXPECT_EQ(child<QComboBox>(*d, "var_typeup")->currentIndex(), c.up);
        EXPECT_EQ(child<QCheckBox>(*d, "ckb_kestrixdown")->isChecked(), c.kdown);
        EXPECT_EQ(child<QCheckBox>(*d, "ckb_kestrixup")->isChecked(), c.kup);
        // None of the entries has a cleanup value, and the box starts unticked every time.
        EXPECT_FALSE(child<QCheckBox>(*d, "ckb_cleanup")->isChecked());
    }
}

TEST_F(VarkoProgramTest, KestrixUploadReportsEveryCode) {
    const QString rsc = work_.filePath("cfg/plant.rsc");
    // The length 13 is given explicitly because the literal holds a zero byte that would otherwise
    // end it.
    write(rsc, QByteArray("\x00\x01<kestrix/>\xff", 13));
    for (const test::KestrixCase& c : test::kestrixCases()) {
        SCOPED_TRACE(std::to_string(c.code) + (c.reset ? " reset" : " no reset"));
        // The device name "a/b:c" is the key the choices are remembered under. It also yields the
        // proposed file name.
        remember(entry({}), "a/b:c");
        svc->clearCalls();
        // Each case replies with its own integer code.
        svc->reply("set_kestrixrsc", Value(static_cast<long long>(c.code)));
        auto d = open(svc, 3, "a/b:c");
        Prompt::clearShown();
        Prompt::queuePaths({rsc});
        // The answer to the reset question becomes the second call parameter.
        Prompt::queueButton(c.reset ? Prompt::Button::Yes : Prompt::Button::No);
        d->setkestrixrsc();
        // Three prompts: the file chooser, the reset question and the result box.
        ASSERT_EQ(Prompt::shown().size(), 3u);
        const auto& chooser = Prompt::shown()[0];
        EXPECT_EQ(chooser.kind, Kind::OpenFile);
        EXPECT_EQ(chooser.title, "Open Kestrix file...");
        // '/' and ':' in the device name are replaced by '_', giving "a_b_c.rsc".
        EXPECT_EQ(chooser.proposedName, "a_b_c.rsc");
        EXPECT_EQ(chooser.filter, "Kestrix config (*.rsc);;All files (*)");
        EXPECT_EQ(Prompt::shown()[1].text,
                  "Should the Pandrel driver be reset after uploading the Kestrix configuration?");
        EXPECT_EQ(last().kind, c.kind);
        EXPECT_EQ(last().title, c.title);
        EXPECT_EQ(last().text, c.text);
        EXPECT_EQ(last().parentAtShow, d.get());
        ASSERT_EQ(svc->count("set_kestrixrsc"), 1);
        const ValueList& params = svc->calls().back().params;
        ASSERT_EQ(params.size(), 2u);
        // The file goes out as bytes exactly as read, zero and high bytes included.
        EXPECT_EQ(params[0], Value::bytes(std::string("\x00\x01<kestrix/>\xff", 13)));
        EXPECT_EQ(params[1], Value(c.reset));
        const bool success = c.code == 0;
        // The file's folder is remembered under setkestrixrsc_dir only when the code is 0. For any
        // other code the key stays empty.
        EXPECT_EQ(rememberedText(remembered("a/b:c"), "setkestrixrsc_dir"),
                  success ? work_.filePath("cfg") : QString());
    }
}

TEST_F(VarkoProgramTest, KestrixUploadWithAReplyOfAnotherKindIsAFailedCall) {
    const QString rsc = work_.filePath("plant.rsc");
    write(rsc, "cfg");
    // The text "0", a boolean, a float zero and an empty Value: none of them is an integer code,
    // so none counts as success.
    for (const Value& reply : {Value("0"), Value(true), Value(0.0), Value()}) {
        SCOPED_TRACE(reply.describe());
        svc->reply("set_kestrixrsc", reply);
        auto d = open(svc, 3);
        Prompt::clearShown();
        Prompt::queuePaths({rsc});
        Prompt::queueButton(Prompt::Button::Yes);
        d->setkestrixrsc();
        // Chooser, question, then a single box.
        EXPECT_EQ(Prompt::shown().size(), 2u) << "a box after the question";
        EXPECT_EQ(rememberedText(remembered(), "setkestrixrsc_dir"), QString());
    }
}

TEST_F(VarkoProgramTest, AnUnreadableKestrixFileIsRefusedWithABox) {
    const QString fifo = work_.filePath("plant.rsc");
    // A FIFO passes the chooser but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto d = open(svc, 3);
    Prompt::clearShown();
    Prompt::queuePaths({fifo});
    d->setkestrixrsc();
    EXPECT_EQ(svc->count("set_kestrixrsc"), 0);
    // The refusal comes before the reset question and before any call.
    ASSERT_EQ(Prompt::shown().size(), 2u) << "no reset question";
    EXPECT_EQ(last().kind, Kind::Error);
    EXPECT_EQ(last().text, "The file " + fifo + " is not a regular file. Nothing was sent.");
    EXPECT_EQ(last().parentAtShow, d.get());
}

TEST_F(VarkoProgramTest, DriverResetAsksFirstAndSucceedsOnlyOnZero) {
    struct Case {
        Prompt::Button answer;
        Value reply;
        int calls;
        Kind kind;
    };
    // With No, only the question is shown and no call is made. Yes with integer 0 gives the
    // information box. Every other reply gives the error box, including 1 << 32 = 4294967296,
    // whose low 32 bits are zero, as well as the text "0", false and an empty Value.
    const Case cases[] = {
        {Prompt::Button::No, Value(0), 0, Kind::YesNo},
        {Prompt::Button::Yes, Value(0), 1, Kind::Information},
        {Prompt::Button::Yes, Value(1), 1, Kind::Error},
        {Prompt::Button::Yes, Value(-1), 1, Kind::Error},
        {Prompt::Button::Yes, Value(static_cast<long long>(1LL << 32)), 1, Kind::Error},
        {Prompt::Button::Yes, Value("0"), 1, Kind::Error},
        {Prompt::Button::Yes, Value(false), 1, Kind::Error},
        {Prompt::Button::Yes, Value(), 1, Kind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.describe());
        svc->clearCalls();
        svc->reply("resetpandrel", c.reply);
        // Level 2 is enough here, because the reset button stays enabled below three.
        auto d = open(svc, 2);
        Prompt::clearShown();
        Prompt::queueButton(c.answer);
        d->pandrelreset();
        EXPECT_EQ(svc->count("resetpandrel"), c.calls);
        // In every case the first prompt is the question.
        const auto& question = Prompt::shown().front();
        EXPECT_EQ(question.title, "Question");
        EXPECT_EQ(question.text,
                  "Are you sure to reset Pandrel? \nThe process image and the Quorbus are "
                  "interrupted !!!");
        EXPECT_EQ(last().kind, c.kind);
        EXPECT_EQ(last().parentAtShow, d.get());
        if (c.kind == Kind::Information) {
            EXPECT_EQ(last().text, "Pandrel reset executed successfully");
        } else if (c.kind == Kind::Error) {
            EXPECT_EQ(last().title, "Error");
            EXPECT_EQ(last().text, "Pandrel reset could not be executed successfully");
        }
    }
}

TEST_F(VarkoProgramTest, FileDownloadsKeepTheOldFileWhenTheyFail) {
    struct Case {
        const char* button;
        const char* method;
        const char* key;
        const char* proposed;
        const char* filter;
    };
    // The device name ".lab" gives "_lab", with its leading dot replaced, and the kind's suffix is
    // appended.
    const Case kinds[] = {
        {"btn_getkestrixrsc", "get_kestrixrsc", "getkestrixrsc_dir", "_lab.rsc",
         "Kestrix config (*.rsc);;All files (*)"},
        {"btn_getprocimg", "get_procimg", "getprocimg_dir", "_lab.img",
         "Imagefiles (*.img);;All files (*)"},
    };
    for (const Case& k : kinds) {
        SCOPED_TRACE(k.method);
        const QString file = work_.filePath(QStringLiteral("out/") + k.proposed);
        // The failing reply comes first, then the good one. Each round starts from the old
        // content.
        for (bool fails : {true, false}) {
            write(file, "the operator's old file");
            remember(entry({}), ".lab");
            if (fails) {
                // A text reply where bytes are expected counts as a failed download.
                svc->reply(k.method, Value("not bytes"));
            } else {
                svc->reply(k.method, Value::bytes(std::string("\x00image\x01", 7)));
            }
            auto d = open(svc, 2, ".lab");
            Prompt::clearShown();
            Prompt::queuePaths({file});
            child<QPushButton>(*d, k.button)->click();
            const auto& chooser = Prompt::shown().front();
            EXPECT_EQ(chooser.kind, Kind::SaveFile);
            EXPECT_EQ(chooser.title, "Save as...");
            EXPECT_EQ(chooser.proposedName, k.proposed);
            EXPECT_EQ(chooser.filter, k.filter);
            if (fails) {
                EXPECT_EQ(last().kind, Kind::Error);
                EXPECT_EQ(last().text, "Could not load and save file!");
                // On failure the old file is left as it was and no folder is remembered.
                EXPECT_EQ(readAll(file), "the operator's old file");
                EXPECT_EQ(rememberedText(remembered(".lab"), k.key), QString());
            } else {
                EXPECT_EQ(last().kind, Kind::Information);
                EXPECT_EQ(last().title, "Success");
                EXPECT_EQ(last().text, "File successfully loaded and saved.");
                EXPECT_EQ(readAll(file), QByteArray("\x00image\x01", 7));
                // On success the folder of the saved file, out, is remembered under the kind's
                // key.
                EXPECT_EQ(rememberedText(remembered(".lab"), k.key), work_.filePath("out"));
            }
        }
        // Cancelled: no call.
        svc->clearCalls();
        auto d = open(svc, 2);
        Prompt::clearShown();
        // An empty path list cancels the save chooser: no call is made and only the chooser is
        // shown.
        Prompt::queuePaths({});
        child<QPushButton>(*d, k.button)->click();
        EXPECT_EQ(svc->count(k.method), 0);
        EXPECT_EQ(Prompt::shown().size(), 1u);
    }
}

TEST_F(VarkoProgramTest, SavedDownloadsReplaceALinkAtTheChosenNameItself) {
    // A link planted at the chosen name used to be followed: the file it
    // points to was replaced, and a dangling link made its target appear.
    struct Case {
        const char* name;
        const char* button;
        const char* method;
        // 1 and 2 pick zip and tgz on var_typedown. 0 leaves the type unchanged for the other
        // buttons.
        int downType;  // for btn_download
    };
    const Case cases[] = {
        {"zip", "btn_download", "plcdownload", 1},
        {"tgz", "btn_download", "plcdownload", 2},
        {"rsc", "btn_getkestrixrsc", "get_kestrixrsc", 0},
        {"img", "btn_getprocimg", "get_procimg", 0},
    };
    const QString tgz = work_.filePath("reply.tar.gz");
    test::makeArchive({"service_tar", tgz});
    const QByteArray reply = readAll(tgz);  // a whole gzip stream fits every kind
    for (const Case& c : cases) {
        // Two layouts: a link to an existing file, and a dangling link whose target does not
        // exist.
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling" : ""));
            QTemporaryDir dir;
            const QString victim = dir.filePath("victim");
            if (!dangling) write(victim, "the operator's other file");
            const QString chosen = dir.filePath(QStringLiteral("lab.") + c.name);
            // chosen is the link; victim is its target.
            ASSERT_TRUE(QFile::link(victim, chosen));
            svc->reply(c.method, Value::bytes(reply.toStdString()));
            auto d = open(svc, 2);
            if (c.downType) child<QComboBox>(*d, "var_typedown")->setCurrentIndex(c.downType);
            Prompt::clearShown();
            Prompt::queuePaths({chosen});
            child<QPushButton>(*d, c.button)->click();
            EXPECT_EQ(last().text, "File successfully loaded and saved.");
            // After saving, chosen is a regular file holding the reply, in place of the link.
            EXPECT_FALSE(QFileInfo(chosen).isSymLink());
            EXPECT_EQ(readAll(chosen), reply);
            // With a dangling link the target is still not created. Otherwise victim keeps its own
            // content.
            if (dangling) {
                EXPECT_FALSE(QFileInfo::exists(victim));
            } else {
                EXPECT_EQ(readAll(victim), "the operator's other file");
            }
            // Hidden and System are included so that dot files and broken links are counted too.
            // Only victim and chosen, or just chosen, may remain.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                 QDir::System).size(),
                      dangling ? 1 : 2)
                << "no temporary file left";
        }
    }
}

TEST_F(VarkoProgramTest, ProgramDownloadFailureKeepsArchiveAndRemembersNothing) {
    const QString file = work_.filePath("lab.zip");
    write(file, "old archive");
    // The plcdownload call fails instead of returning a reply.
    svc->failTransport("plcdownload");
    auto d = open(svc, 2);
    // Index 1 is zip, which goes out as the text "zip" in the first parameter checked at the end.
    child<QComboBox>(*d, "var_typedown")->setCurrentIndex(1);
    Prompt::clearShown();
    Prompt::queuePaths({file});
    d->plcdownload();
    EXPECT_EQ(last().text, "Could not load and save file!");
    EXPECT_EQ(readAll(file), "old archive");
    // An empty dictionary: not even the folder was remembered.
    EXPECT_EQ(remembered(), PyValue::dict());
    EXPECT_EQ(svc->calls().back().params, (ValueList{Value("zip"), Value(false)}));
}

TEST_F(VarkoProgramTest, ATgzDownloadWhoseGzipStreamIsDamagedIsNotSaved) {
    struct Case {
        const char* fault;
        bool saved;
    };
    // A wrong CRC, data after the end and a cut trailer are all refused. "none" is a good stream
    // that must be saved.
    const Case cases[] = {{"crc", false}, {"trailing", false}, {"cut_trailer", false}, {"none", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString reply = work_.filePath(QStringLiteral("%1.reply").arg(c.fault));
        test::makeArchive({"tgz_fault", reply, c.fault});
        const QString file = work_.filePath("lab.tar.gz");
        write(file, "old archive");
        svc->reply("plcdownload", Value::bytes(readAll(reply).toStdString()));
        auto d = open(svc, 2);
        // Index 2 is TGZ archive on the download side.
        child<QComboBox>(*d, "var_typedown")->setCurrentIndex(2);
        Prompt::clearShown();
        Prompt::queuePaths({file});
        d->plcdownload();
        if (c.saved) {
            EXPECT_EQ(last().text, "File successfully loaded and saved.");
            // The saved file equals the reply byte for byte: a tgz download is stored as received,
            // not unpacked.
            EXPECT_EQ(readAll(file), readAll(reply));
        } else {
            EXPECT_EQ(last().kind, Kind::Error);
            EXPECT_EQ(last().text, "Could not load and save file!");
            EXPECT_EQ(readAll(file), "old archive");
            EXPECT_EQ(remembered(), PyValue::dict());
        }
    }
}

TEST_F(VarkoProgramTest, UploadChecksEveryFileBeforeTheCleanStep) {
    write(work_.filePath("main.py"), "print(1)\n");
    const QString fifo = work_.filePath("pipe.py");
    // A FIFO next to a normal file in the same choice.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    svc->reply("plcuploadclean", Value(true));
    svc->reply("get_config", Value(ValueStruct{}));
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    // With cleanup ticked, the clean call would empty the device. The FIFO must be refused before
    // it.
    child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
    Prompt::clearShown();
    Prompt::queuePaths({work_.filePath("main.py"), fifo});
    d->plcupload();
    // The message after << is built only when the check fails, that is when calls is not empty, so
    // front() always has an element.
    EXPECT_TRUE(svc->calls().empty()) << svc->calls().front().method;
    EXPECT_FALSE(d->uploaded());
}

// Every refusal before the first call names the file or archive and the
// reason, and leaves the device alone: with "clean upload folder" ticked, a
// refusal after the clean step would leave the device without a program.
TEST_F(VarkoProgramTest, RefusalsNameTheFileAndTheReasonBeforeAnyCall) {
    const QString fifo = work_.filePath("pipe.py");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = work_.filePath("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over kMaxUploadFileSize. Resizing makes a sparse file, so little disk space is
        // used.
        ASSERT_TRUE(f.resize(kMaxUploadFileSize + 1));  // sparse
    }
    // A name with a backslash, refused as a name that can not be used on the Varko.
    const QString unsafe = work_.filePath("a\\b.py");
    write(unsafe, "x");
    const QString damaged = work_.filePath("damaged.tar.gz");
    test::makeArchive({"damaged_tar", damaged, "gz"});
    const QString oversized = work_.filePath("oversized.tar");
    test::makeArchive({"oversized_tar", oversized});
    const QString deep = work_.filePath("deep.tar.gz");
    // The extra argument "25" is passed to deep_tar and produces the over-long path.
    test::makeArchive({"deep_tar", deep, "25"});
    const QString understated = work_.filePath("understated.zip");
    // 3 << 20 is 3145728, passed to understated_zip together with "both".
    test::makeArchive({"understated_zip", understated, QString::number(3 << 20), "both"});
    const QString badCrc = work_.filePath("crc.tar.gz");
    test::makeArchive({"tgz_fault", badCrc, "crc"});
    const QString cut = work_.filePath("cut.tar.gz");
    test::makeArchive({"tgz_fault", cut, "cut_early"});

    struct Case {
        const char* name;
        int type;
        QString chosen;
        // The expected upload type index: 0 for single files, 2 for Zip archive, 3 for TGZ
        // archive.
        QString text;  // the error box; empty: checked by `contains`
        const char* contains;
    };
    const Case cases[] = {
        {"fifo", 0, fifo, "The file " + fifo + " is not a regular file. Nothing was sent.", ""},
        {"over the limit", 0, big,
         "The file " + big + " is larger than the limit of 1\u00a0GiB. Nothing was sent.", ""},
        {"unsafe name", 0, unsafe,
         "The file " + unsafe + " has a name that can not be used on the Varko. Nothing was sent.",
         ""},
        {"damaged archive", 3, damaged,
         "The archive " + damaged + " is damaged and can not be unpacked. Nothing was sent.", ""},
        {"member over the limit", 3, oversized,
         "The archive " + oversized +
             " holds the file huge.bin, which is larger than the limit of 1\u00a0GiB. Nothing was sent.",
         ""},
        {"path too long", 3, deep, QString(), "holds a path that is too long: dddd"},
        {"deflated past its size", 2, understated, QString(), "is damaged"},
        {"gzip CRC wrong", 3, badCrc,
         "The archive " + badCrc + " is damaged and can not be unpacked. Nothing was sent.", ""},
        {"gzip cut short", 3, cut,
         "The archive " + cut + " is damaged and can not be unpacked. Nothing was sent.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clearCalls();
        // Every call would succeed, so only the refusal can stop the upload.
        svc->reply("plcuploadclean", Value(true));
        svc->reply("get_config", Value(ValueStruct{}));
        svc->reply("plcupload", Value(true));
        auto d = open(svc, 3);
        child<QComboBox>(*d, "var_typeup")->setCurrentIndex(c.type);
        child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
        Prompt::clearShown();
        Prompt::queuePaths({c.chosen});
        d->plcupload();
        // No call at all, not even get_config.
        EXPECT_TRUE(svc->calls().empty()) << svc->calls().front().method;
        ASSERT_EQ(Prompt::shown().size(), 2u);
        EXPECT_EQ(last().kind, Kind::Error);
        EXPECT_EQ(last().title, "Error");
        EXPECT_EQ(last().parentAtShow, d.get());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(last().text, c.text);
        } else {
            EXPECT_TRUE(last().text.startsWith("The archive " + c.chosen + " "));
            EXPECT_TRUE(last().text.contains(QString::fromUtf8(c.contains))) << last().text.toStdString();
            EXPECT_TRUE(last().text.endsWith(" Nothing was sent."));
        }
        EXPECT_FALSE(d->uploaded());
        EXPECT_EQ(remembered(), PyValue::dict());
        // leftInTmp must be empty: no unpacking leftovers remain after a refusal.
        EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(' ').toStdString();
    }

    // No temporary folder to unpack into: the temporary path is a file.
    const QByteArray tmp = qgetenv("TMPDIR");
    write(work_.filePath("not-a-folder"), "x");
    // TMPDIR now points at a regular file, so no temporary folder can be made under it.
    qputenv("TMPDIR", work_.filePath("not-a-folder").toLocal8Bit());
    const QString zip = work_.filePath("prog.zip");
    test::makeArchive({"prog_zip", zip});
    auto d = open(svc, 3);
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(2);
    svc->clearCalls();
    Prompt::clearShown();
    Prompt::queuePaths({zip});
    d->plcupload();
    // TMPDIR is restored right after the call and before any check, so a failed ASSERT below can
    // not leave it pointing at the file.
    qputenv("TMPDIR", tmp);
    EXPECT_TRUE(svc->calls().empty());
    EXPECT_TRUE(last().text.startsWith("No temporary folder could be created: "))
        << last().text.toStdString();
    EXPECT_TRUE(last().text.endsWith(". Nothing was sent."));
}

TEST_F(VarkoProgramTest, DamagedDownloadFailsAndSkippedMembersAreListed) {
    const QString damaged = work_.filePath("damaged.tar.gz");
    test::makeArchive({"damaged_tar", damaged, "gz"});
    const QString outside = work_.filePath("outside");
    const QString hostile = work_.filePath("hostile.tar.gz");
    // outside is passed to hostile_tar, and the archive's absolute member is expected under that
    // path.
    test::makeArchive({"hostile_tar", hostile, outside, "gz"});
    const QString target = work_.filePath("into");

    // Members after the damaged header used to be extracted and the
    // download reported as a success.
    svc->reply("plcdownload", Value::bytes(readAll(damaged).toStdString()));
    auto d = open(svc, 3);
    Prompt::queuePaths({target});
    // The damaged download fails as a whole and remembers nothing.
    d->plcdownload();
    EXPECT_EQ(last().kind, Kind::Error);
    EXPECT_EQ(last().text, "Could not load and save file!");
    EXPECT_EQ(remembered(), PyValue::dict());

    svc->reply("plcdownload", Value::bytes(readAll(hostile).toStdString()));
    Prompt::clearShown();
    Prompt::queuePaths({target});
    d->plcdownload();
    // Three prompts: the chooser, the success box, then the warning listing each member that was
    // left out, with its reason, in archive order.
    ASSERT_EQ(Prompt::shown().size(), 3u);
    EXPECT_EQ(Prompt::shown()[1].text, "File successfully loaded and saved.");
    EXPECT_EQ(last().kind, Kind::Warning);
    EXPECT_EQ(last().title, "Warning");
    EXPECT_EQ(last().parentAtShow, d.get());
    EXPECT_EQ(last().text.toStdString(),
              ("These members of the archive were left out:\n"
               "../climb.py (unsafe name)\nsub/../../climb2.py (unsafe name)\n" +
               outside +
               "/absolute.py (unsafe name)\nlnk (link)\nhard (link)\npipe (device, FIFO or "
               "socket)\ndev (device, FIFO or socket)")
                  .toStdString());
    // After the success, target is remembered as plcdownload_dir.
    EXPECT_EQ(rememberedText(remembered(), "plcdownload_dir"), target);

    // The same for an archive upload, before anything is sent, and whether
    // the sending then fails or not.
    svc->reply("get_config", Value(ValueStruct{}));
    // Index 3 uploads the same archive as TGZ archive.
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(3);
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        // false and true: the warning must come before any call, whatever plcupload answers
        // afterwards.
        svc->reply("plcupload", Value(stored));
        svc->clearCalls();
        Prompt::clearShown();
        Prompt::queuePaths({hostile});
        std::size_t callsAtTheBox = 99;
        // Button None with a during callback records how many calls were made while the warning
        // box is open.
        Prompt::queueAnswer({Prompt::Button::None, {}, [&] { callsAtTheBox = svc->calls().size(); }});
        d->plcupload();
        ASSERT_EQ(Prompt::shown().size(), 3u);
        EXPECT_EQ(Prompt::shown()[1].kind, Kind::Warning);
        // In a fresh folder existingdirlink/x.py lands as a file.
        EXPECT_TRUE(Prompt::shown()[1].text.endsWith("\ndev (device, FIFO or socket)"))
            << Prompt::shown()[1].text.toStdString();
        EXPECT_EQ(callsAtTheBox, 0u);
        // The last box follows plcupload's answer: false gives the partial-failure text, true the
        // success text.
        EXPECT_EQ(last().text, stored ? "The PLC program was transferred successfully."
                                      : "The Varko could not process some parts of the transmission.");
    }
}

TEST_F(VarkoProgramTest, WhatAnUploadLeavesOutIsShownBeforeSending) {
    // A "Folder" upload left out links, FIFOs and devices without a word and
    // reported success; an archive whose every member was refused ended
    // without any box.
    const QString folder = work_.filePath("prog");
    write(folder + "/main.py", "m");
    write(work_.filePath("elsewhere/lib.py"), "l");
    ASSERT_TRUE(QFile::link(work_.filePath("elsewhere/lib.py"), folder + "/lib.py"));
    // A link to a file and a link to a folder inside prog, plus a FIFO in sub. All three are left
    // out.
    ASSERT_TRUE(QFile::link(work_.filePath("elsewhere"), folder + "/shared"));
    QDir().mkpath(folder + "/sub");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/sub/pipe").constData(), 0600), 0);
    svc->reply("plcuploadclean", Value(true));
    svc->reply("get_config", Value(ValueStruct{}));
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(1);
    child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
    Prompt::clearShown();
    Prompt::queuePaths({folder});
    std::size_t callsAtTheBox = 99;
    // The first box gets no answer; it only records the calls made so far.
    Prompt::queueAnswer({Prompt::Button::None, {}, [&] { callsAtTheBox = svc->calls().size(); }});
    Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
    d->plcupload();
    // Four prompts: the chooser, the warning, the clean question and the success box.
    ASSERT_EQ(Prompt::shown().size(), 4u);
    const Prompt::Shown& box = Prompt::shown()[1];
    EXPECT_EQ(box.kind, Kind::Warning);
    EXPECT_EQ(box.parentAtShow, d.get());
    EXPECT_TRUE(box.text.startsWith("These entries of the folder " + folder + " were left out:\n"))
        << box.text.toStdString();
    // The heading line is dropped and the rest sorted, because the order in which the folder walk
    // meets entries is not fixed.
    QStringList lines = box.text.split('\n').mid(1);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"lib.py (link)", "shared (link)",
                                  "sub/pipe (device, FIFO or socket)"}));
    EXPECT_EQ(callsAtTheBox, 0u) << "shown before the clean step";
    // One plcupload: only main.py is sent.
    EXPECT_EQ(svc->count("plcupload"), 1);
    EXPECT_EQ(last().text, "The PLC program was transferred successfully.");

    // Nothing left: the list instead of sending.
    const QString refused = work_.filePath("refused.tar.gz");
    // An archive in which every member is refused.
    test::makeArchive({"refused_only_tar", refused});
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(3);
    child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
    svc->clearCalls();
    Prompt::clearShown();
    Prompt::queuePaths({refused});
    d->plcupload();
    EXPECT_TRUE(svc->calls().empty());
    ASSERT_EQ(Prompt::shown().size(), 2u);
    EXPECT_EQ(last().kind, Kind::Warning);
    // The list ends with a blank line and "Nothing was sent." No call is made, even though cleanup
    // is ticked.
    EXPECT_EQ(last().text,
              "These members of the archive were left out:\n"
              "main.py (link)\npipe (device, FIFO or socket)\n../climb.py (unsafe name)\n\n"
              "Nothing was sent.");
    EXPECT_TRUE(leftInTmp().isEmpty());
}

// A download that fails partway used to leave the members before the fault
// in place of the operator's files: the old versions were lost.
TEST_F(VarkoProgramTest, AFailedFilesDownloadLeavesTheFolderAsItWas) {
    struct Case {
        const char* name;
        QStringList make;
        bool diskFull;  // no file may grow past a few bytes while it runs
    };
    // Every case writes its reply to this same path.
    const QString reply = work_.filePath("reply.tar.gz");
    const Case cases[] = {
        {"the disk is full", {"service_tar", reply}, true},
        {"damaged header", {"damaged_tar", reply, "gz"}, false},
        {"gzip CRC wrong", {"tgz_fault", reply, "crc"}, false},
        {"gzip cut short", {"tgz_fault", reply, "cut_trailer"}, false},
    };
    const QString parent = work_.filePath("projects");
    const QString target = parent + "/plc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::makeArchive(c.make);
        // The old files are rewritten each round, so every case starts from the same folder.
        write(target + "/a.py", "old a\n");
        write(target + "/main.py", "old main\n");
        write(target + "/lib/io.py", "old io\n");
        svc->reply("plcdownload", Value::bytes(readAll(reply).toStdString()));
        auto d = open(svc, 2);
        Prompt::clearShown();
        Prompt::queuePaths({target});
        {
            // A write past the limit fails with EFBIG, as on a full disk.
            struct FileSizeLimit {
                rlimit old{};
                void (*oldHandler)(int) = nullptr;
                explicit FileSizeLimit(bool on) {
                    ::getrlimit(RLIMIT_FSIZE, &old);
                    if (!on) return;
                    // SIGXFSZ is ignored so that a write past the limit fails with an error
                    // instead of ending the test process.
                    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                    // 4 bytes as the soft limit, with the hard limit kept, so the limit can be
                    // raised back afterwards.
                    const rlimit small{4, old.rlim_max};
                    ::setrlimit(RLIMIT_FSIZE, &small);
                }
                // Restores the old limit and handler when the block ends, before any check runs.
                ~FileSizeLimit() {
                    ::setrlimit(RLIMIT_FSIZE, &old);
                    if (oldHandler) std::signal(SIGXFSZ, oldHandler);
                }
            } limit(c.diskFull);
            // The limit applies only during this call.
            d->plcdownload();
        }
        EXPECT_EQ(last().kind, Kind::Error);
        EXPECT_EQ(last().text, "Could not load and save file!");
        EXPECT_EQ(readAll(target + "/a.py"), "old a\n");
        EXPECT_EQ(readAll(target + "/main.py"), "old main\n");
        EXPECT_EQ(readAll(target + "/lib/io.py"), "old io\n");
        // Exactly the three old entries: nothing added and nothing replaced.
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"a.py", "lib", "main.py"}));
        // parent holds only plc, so nothing from the unpacking stays beside it.
        EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"plc"})
            << "the unpacking folder is gone";
        EXPECT_EQ(remembered(), PyValue::dict());
    }
    // A folder made for a download that failed (the last reply above) goes
    // again.
    const QString fresh = parent + "/fresh";
    auto d = open(svc, 2);
    Prompt::queuePaths({fresh});
    d->plcdownload();
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(VarkoProgramTest, AFilesDownloadAsksBeforeReplacingFilesThatDiffer) {
    const QString reply = work_.filePath("service.tar.gz");
    test::makeArchive({"service_tar", reply});  // main.py, lib/io.py
    svc->reply("plcdownload", Value::bytes(readAll(reply).toStdString()));
    const QString target = work_.filePath("plc");
    write(target + "/main.py", "print('edited by the operator')\n");
    // Identical to the archive's copy, so it is not named in the question.
    write(target + "/lib/io.py", "io\n");  // the same as the controller's
    auto d = open(svc, 2);

    Prompt::clearShown();
    Prompt::queuePaths({target});
    // The replace question is cancelled.
    Prompt::queueButton(Prompt::Button::Cancel);
    d->plcdownload();
    ASSERT_EQ(Prompt::shown().size(), 2u) << "nothing after the cancel";
    EXPECT_EQ(last().kind, Kind::OkCancel);
    EXPECT_EQ(last().title, "Question");
    EXPECT_EQ(last().defaultButton, Prompt::Button::Cancel);
    EXPECT_EQ(last().text, "These files in " + target +
                               " differ from the controller's copy and will be replaced:\n"
                               "main.py\n\nReplace them?");
    EXPECT_EQ(readAll(target + "/main.py"), "print('edited by the operator')\n");
    EXPECT_EQ(remembered(), PyValue::dict());
    // No entry starting with ".plc" is left in the work folder after the cancel.
    EXPECT_EQ(QDir(work_.path()).entryList({".plc*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{});

    Prompt::clearShown();
    Prompt::queuePaths({target});
    Prompt::queueButton(Prompt::Button::Ok);
    d->plcdownload();
    // Then the success, and the member that climbs out, left out.
    ASSERT_EQ(Prompt::shown().size(), 4u);
    EXPECT_EQ(Prompt::shown()[2].text, "File successfully loaded and saved.");
    EXPECT_EQ(readAll(target + "/main.py"), "print('main')\n");

    // Equal files only: no question.
    Prompt::clearShown();
    Prompt::queuePaths({target});
    // With every file now equal, there is no question: three prompts.
    d->plcdownload();
    ASSERT_EQ(Prompt::shown().size(), 3u);
    EXPECT_EQ(Prompt::shown()[1].text, "File successfully loaded and saved.");
}

TEST_F(VarkoProgramTest, DownloadedFilesAreNeverExecutableNorVersionControl) {
    // A controller could otherwise plant a hook that runs on the desktop at
    // the next checkout of the working copy it is downloaded into.
    const QString reply = work_.filePath("vcs.tar.gz");
    test::makeArchive({"vcs_tar", reply});
    svc->reply("plcdownload", Value::bytes(readAll(reply).toStdString()));
    const QString target = work_.filePath("wc");
    // A .git/hooks folder already exists in the target.
    QDir().mkpath(target + "/.git/hooks");
    auto d = open(svc, 2);
    Prompt::clearShown();
    Prompt::queuePaths({target});
    d->plcdownload();
    ASSERT_EQ(Prompt::shown().size(), 3u);
    EXPECT_EQ(Prompt::shown()[1].text, "File successfully loaded and saved.");
    EXPECT_EQ(last().kind, Kind::Warning);
    EXPECT_EQ(last().text,
              "These members of the archive were left out:\n"
              "sorbel/.git/hooks/post-checkout (version-control folder)\n"
              "sorbel/lib/.hg/hgrc (version-control folder)\n"
              "sorbel/.svn/entries (version-control folder)");
    EXPECT_FALSE(QFileInfo::exists(target + "/.git/hooks/post-checkout"));
    EXPECT_FALSE(QFileInfo::exists(target + "/lib/.hg"));
    EXPECT_FALSE(QFileInfo::exists(target + "/.svn"));
    for (const char* file : {"main.py", "run.sh", "lib/io.py"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target + "/" + file).constData(), &st), 0) << file;
        // All three execute bits (0111) are clear on every downloaded file, run.sh included.
        EXPECT_EQ(st.st_mode & 0111, 0u) << file;
    }
}

TEST_F(VarkoProgramTest, ANameThatIsNotUtf8IsRefusedForWhatItIs) {
    // It was refused as "can not be read"; it can, its name cannot be sent.
    const QByteArray raw = QFile::encodeName(work_.path()) + "/bad\xff.py";
    // The file is created with raw bytes through ::open, because its name cannot come from a
    // QString path.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Qt cannot name it to remove it with the folder.
    const struct Unlink {
        // The destructor unlinks the raw path when the test ends, also after a failed ASSERT.
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } cleanup{raw};
    // decodeName gives the QString that the chooser would hand back for this file.
    const QString chosen = QFile::decodeName(raw);
    auto d = open(svc, 3);
    Prompt::clearShown();
    Prompt::queuePaths({chosen});
    d->plcupload();
    EXPECT_TRUE(svc->calls().empty());
    EXPECT_EQ(last().text,
              "The file " + chosen + " has a name that can not be used on the Varko. Nothing was sent.");

    // In a chosen folder: left out and said so, the rest sent.
    write(work_.filePath("main.py"), "m");
    svc->reply("get_config", Value(ValueStruct{}));
    svc->reply("plcupload", Value(true));
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(1);
    Prompt::clearShown();
    // The whole work folder is sent as a Folder upload: main.py goes out, and the raw-named file
    // is listed as left out.
    Prompt::queuePaths({work_.path()});
    d->plcupload();
    // Three prompts: the chooser, the warning and the success box.
    ASSERT_EQ(Prompt::shown().size(), 3u);
    EXPECT_TRUE(Prompt::shown()[1].text.endsWith(
        "\nbad\ufffd.py (a name that is not UTF-8 can not be used on the Varko)"))
        << Prompt::shown()[1].text.toStdString();
    EXPECT_EQ(svc->count("plcupload"), 1);
    EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
}

TEST_F(VarkoProgramTest, UploadRepliesAreReadStrictly) {
    write(work_.filePath("a.py"), "a");
    write(work_.filePath("b.py"), "b");
    struct Case {
        const char* name;
        Value clean;
        Value upload;
        int uploads;
        const char* box;  // nullptr: none after the chooser
    };
    // A clean answer of false gives an error box and no upload. A clean answer of 1 stops
    // silently. Upload false or 1 stops after the first file. Upload true sends both files.
    const Case cases[] = {
        {"clean false", Value(false), Value(true), 0,
         "There was an error deleting the files on the Varko."},
        {"clean not a boolean", Value(1), Value(true), 0, nullptr},
        {"upload false", Value(true), Value(false), 1,
         "The Varko could not process some parts of the transmission."},
        {"upload not a boolean", Value(true), Value(1), 1, "Errors occurred during transmission"},
        {"upload true", Value(true), Value(true), 2, "The PLC program was transferred successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc->clearCalls();
        svc->reply("plcuploadclean", c.clean);
        // b.py is the start program. It is the second file chosen, so it is sent only in the case
        // that sends both.
        svc->reply("get_config", Value(ValueStruct{{"plcprogram", Value("b.py")}}));
        svc->reply("plcupload", c.upload);
        auto d = open(svc, 3);
        child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
        Prompt::clearShown();
        Prompt::queuePaths({work_.filePath("a.py"), work_.filePath("b.py")});
        // The OK confirms the question about emptying the folder.
        Prompt::queueButton(Prompt::Button::Ok);  // empty the upload folder
        d->plcupload();
        EXPECT_EQ(svc->count("plcupload"), c.uploads);
        if (c.box) {
            EXPECT_EQ(last().text, c.box);
        } else {
            EXPECT_EQ(Prompt::shown().size(), 2u) << "the chooser and the question only";
        }
        // The reminder: set once the sending step is reached and the start
        // program was not among the names tried.
        EXPECT_EQ(d->uploaded(), c.uploads == 1);
    }
}

TEST_F(VarkoProgramTest, EmptyingTheDeviceFolderIsConfirmedWithTheNamesFirst) {
    // The operator who ticked "clean" learned only afterwards that a
    // "Folder" upload sends prog/main.py, not main.py, and that the start
    // program main.py was gone from the device.
    const QString folder = work_.filePath("prog");
    write(folder + "/main.py", "m");
    write(folder + "/lib/io.py", "io");
    // The start program is main.py, so sending prog/main.py does not provide it.
    svc->reply("get_config", Value(ValueStruct{{"plcprogram", Value("main.py")}}));
    svc->reply("plcuploadclean", Value(true));
    svc->reply("plcupload", Value(true));
    struct Case {
        const char* name;
        int type;
        QStringList chosen;
        Prompt::Button answer;
        QString text;
    };
    // In the Folder case the names carry the folder's own name, prog/, and a line warns that
    // main.py will be gone. In the Files case main.py keeps its name and that line is absent.
    const Case cases[] = {
        {"folder, cancelled", 1, {folder}, Prompt::Button::Cancel,
         "The upload folder on the Varko will be emptied, then these files are sent under these "
         "names:\nprog/main.py\nprog/lib/io.py\n\nThe start program main.py will not exist on "
         "the Varko afterwards.\n\nContinue?"},
        {"files, confirmed", 0, {folder + "/main.py"}, Prompt::Button::Ok,
         "The upload folder on the Varko will be emptied, then these files are sent under these "
         "names:\nmain.py\n\nContinue?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = open(svc, 3);
        child<QComboBox>(*d, "var_typeup")->setCurrentIndex(c.type);
        child<QCheckBox>(*d, "ckb_cleanup")->setChecked(true);
        svc->clearCalls();
        Prompt::clearShown();
        Prompt::queuePaths(c.chosen);
        std::vector<std::string> callsAtTheQuestion;
        // Records every method called while the question is open. Only get_config may have been
        // called.
        Prompt::queueAnswer({c.answer, {}, [&] { callsAtTheQuestion = svc->methodsCalled(); }});
        d->plcupload();
        ASSERT_GE(Prompt::shown().size(), 2u);
        const Prompt::Shown& q = Prompt::shown()[1];
        EXPECT_EQ(q.kind, Kind::OkCancel);
        EXPECT_EQ(q.title, "Question");
        EXPECT_EQ(q.defaultButton, Prompt::Button::Cancel);
        EXPECT_EQ(q.text, c.text);
        EXPECT_EQ(callsAtTheQuestion, std::vector<std::string>{"get_config"});
        // After a cancel nothing follows get_config: no clean, no upload, no box and nothing
        // remembered.
        if (c.answer == Prompt::Button::Cancel) {
            EXPECT_EQ(svc->methodsCalled(), std::vector<std::string>{"get_config"});
            EXPECT_EQ(Prompt::shown().size(), 2u);
            EXPECT_FALSE(d->uploaded());
            EXPECT_EQ(remembered(), PyValue::dict());
        } else {
            EXPECT_EQ(svc->methodsCalled(),
                      (std::vector<std::string>{"get_config", "plcuploadclean", "plcupload"}));
            EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
        }
    }
}

TEST_F(VarkoProgramTest, WithoutCleaningALostStartProgramIsWarnedOf) {
    write(work_.filePath("util.py"), "u");
    write(work_.filePath("main.py"), "m");
    const QString warning =
        "The start program main.py is not on the Varko and is not among the files sent: it will "
        "not exist on the Varko after this upload.";
    struct Case {
        const char* name;
        bool configured;            // get_config names main.py
        std::optional<Value> list;  // get_filelist's reply; none: the service lacks it
        QStringList sent;
        bool warned;
    };
    // The device lists lib/x.py only, and in the second value also main.py.
    const Value elsewhere(ValueList{Value("lib/x.py")});
    const Value there(ValueList{Value("lib/x.py"), Value("main.py")});
    const Case cases[] = {
        {"not on the device", true, elsewhere, {"util.py"}, true},
        {"on the device", true, there, {"util.py"}, false},
        {"sent", true, elsewhere, {"main.py"}, false},
        {"an older service", true, std::nullopt, {"util.py"}, false},
        {"none configured", false, elsewhere, {"util.py"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc->reply("get_config", c.configured ? Value(ValueStruct{{"plcprogram", Value("main.py")}})
                                              : Value(ValueStruct{}));
        if (c.list) {
            svc->reply("get_filelist", *c.list);
        } else {
            // A fault on get_filelist stands for a service without that method. No warning may
            // follow.
            svc->fault("get_filelist", 1, "method \"get_filelist\" is not supported");
        }
        svc->reply("plcupload", Value(true));
        auto d = open(svc, 3);
        svc->clearCalls();
        Prompt::clearShown();
        QStringList chosen;
        for (const QString& f : c.sent) chosen << work_.filePath(f);
        Prompt::queuePaths(chosen);
        std::size_t uploadsAtTheBox = 99;
        // Records the upload count while the warning box is open, so the warning is shown to come
        // before sending.
        Prompt::queueAnswer({Prompt::Button::None, {}, [&] { uploadsAtTheBox = svc->count("plcupload"); }});
        d->plcupload();
        EXPECT_EQ(svc->count("plcupload"), 1);
        EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
        if (c.warned) {
            ASSERT_EQ(Prompt::shown().size(), 3u);
            EXPECT_EQ(Prompt::shown()[1].kind, Kind::Warning);
            EXPECT_EQ(Prompt::shown()[1].text, warning);
            EXPECT_EQ(uploadsAtTheBox, 0u);
        } else {
            EXPECT_EQ(Prompt::shown().size(), 2u);
        }
        // get_filelist is asked only when a start program is configured and is not among the files
        // sent.
        EXPECT_EQ(svc->count("get_filelist"), c.configured && c.sent != QStringList{"main.py"} ? 1 : 0);
    }
}

// A file near the size bound copied for sending may not fit in memory: the
// upload fails like a lost call instead of ending the program.
TEST_F(VarkoProgramTest, OutOfMemoryWhileSendingIsAFailedUpload) {
    write(work_.filePath("a.py"), "a");
    write(work_.filePath("plant.rsc"), "cfg");
    // The fake's handler throws bad_alloc from inside the call. The dialog must report an ordinary
    // transmission error.
    auto noMemory = [](const ValueList&) -> Value { throw std::bad_alloc(); };
    svc->handle("plcupload", noMemory);
    svc->handle("set_kestrixrsc", noMemory);
    svc->reply("get_config", Value(ValueStruct{}));
    auto d = open(svc, 3);
    Prompt::clearShown();
    Prompt::queuePaths({work_.filePath("a.py")});
    d->plcupload();
    EXPECT_EQ(last().text, "Errors occurred during transmission");

    Prompt::clearShown();
    Prompt::queuePaths({work_.filePath("plant.rsc")});
    Prompt::queueButton(Prompt::Button::Yes);
    d->setkestrixrsc();
    // Only the chooser and the question. There is no result box and no folder is remembered.
    EXPECT_EQ(Prompt::shown().size(), 2u) << "no box after the question";
    EXPECT_EQ(rememberedText(remembered(), "setkestrixrsc_dir"), QString());
}

TEST_F(VarkoProgramTest, AFolderThatIsASymlinkIsSentUnderItsOwnName) {
    // ~/plc -> /mnt/share/plc; nothing below it is followed.
    const QString share = work_.filePath("share/plc");
    write(share + "/main.py", "m");
    write(share + "/lib/io.py", "io");
    write(work_.filePath("secret/id_rsa"), "PRIVATE KEY");
    // Links inside the shared folder, one to a file and one to a folder; neither is followed.
    ASSERT_TRUE(QFile::link(work_.filePath("secret/id_rsa"), share + "/key.py"));
    ASSERT_TRUE(QFile::link(work_.filePath("secret"), share + "/secretdir"));
    const QString link = work_.filePath("home/plc");
    QDir().mkpath(work_.filePath("home"));
    // home/plc is a link to the shared folder and is what the operator chooses.
    ASSERT_TRUE(QFile::link(share, link));
    svc->reply("get_config", Value(ValueStruct{}));
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(1);
    Prompt::queuePaths({link});
    d->plcupload();
    QStringList names;
    for (const auto& c : svc->calls()) {
        // The second parameter of each plcupload is the name the file is sent under.
        if (c.method == "plcupload") names << QString::fromStdString(c.params.at(1).asString());
    }
    names.sort();
    // Only the two real files are sent, under the chosen folder's name. key.py and secretdir are
    // absent.
    EXPECT_EQ(names, (QStringList{"plc/lib/io.py", "plc/main.py"}));
    EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
    // The remembered folder is the link path as chosen, not its target.
    EXPECT_EQ(rememberedText(remembered(), "plcupload_dir"), link);
}

TEST_F(VarkoProgramTest, AFileSwappedAfterTheCheckStopsTheUploadWithABox) {
    // Checked before the first call; while get_config runs, lib/io.py
    // becomes a link to a private key. The key is never sent.
    const QString folder = work_.filePath("prog");
    write(folder + "/a.py", "a");
    write(folder + "/lib/io.py", "io");
    write(work_.filePath("secret/id_rsa"), "PRIVATE KEY");
    // The handler swaps lib/io.py for a link between the check and the sending, while get_config
    // runs.
    svc->handle("get_config", [&](const ValueList&) {
        EXPECT_TRUE(QFile::remove(folder + "/lib/io.py"));
        EXPECT_TRUE(QFile::link(work_.filePath("secret/id_rsa"), folder + "/lib/io.py"));
        return Value(ValueStruct{});
    });
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(1);
    Prompt::clearShown();
    Prompt::queuePaths({folder});
    d->plcupload();
    for (const auto& c : svc->calls()) {
        // Any plcupload call carries prog/a.py only.
        if (c.method == "plcupload") EXPECT_EQ(c.params.at(1), Value("prog/a.py"));
    }
    EXPECT_EQ(last().kind, Kind::Error);
    // The box names the file relative to the folder and says that earlier files were already sent.
    EXPECT_EQ(last().text,
              "The file lib/io.py could not be sent: it changed or can no longer be read. The "
              "files before it were sent.");
    EXPECT_EQ(remembered(), PyValue::dict());
}

TEST_F(VarkoProgramTest, AFileRewrittenInPlaceAfterTheCheckIsNotSent) {
    // Same inode, new size: it used to go out at its size of the moment,
    // neither the checked version nor a finished new one.
    write(work_.filePath("a.py"), "a");
    // 600 bytes at check time. The handler rewrites the same file to a single byte.
    write(work_.filePath("b.py"), QByteArray("b = 1\n").repeated(100));
    svc->handle("get_config", [&](const ValueList&) {
        QFile f(work_.filePath("b.py"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("b");
        return Value(ValueStruct{});
    });
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    Prompt::clearShown();
    Prompt::queuePaths({work_.filePath("a.py"), work_.filePath("b.py")});
    d->plcupload();
    // Only a.py is sent; b.py is stopped because its size no longer matches the check.
    EXPECT_EQ(svc->count("plcupload"), 1);
    EXPECT_EQ(svc->calls().back().params.at(1), Value("a.py"));
    EXPECT_EQ(last().kind, Kind::Error);
    EXPECT_EQ(last().text, "The file " + work_.filePath("b.py") +
                               " could not be sent: it changed since it was checked. The files "
                               "before it were sent.");
    EXPECT_EQ(remembered(), PyValue::dict());
}

TEST_F(VarkoProgramTest, ClosingRemindsOnlyAfterAnUploadWithoutTheStartProgram) {
    write(work_.filePath("main.py"), "m");
    write(work_.filePath("util.py"), "u");
    svc->reply("get_config", Value(ValueStruct{{"plcprogram", Value("main.py")}}));
    svc->reply("plcupload", Value(true));
    auto d = open(svc, 3);
    // main.py is the start program, so sending it sets no reminder. Sending util.py alone does.
    Prompt::queuePaths({work_.filePath("main.py")});
    d->plcupload();
    EXPECT_FALSE(d->uploaded());
    Prompt::queuePaths({work_.filePath("util.py")});
    d->plcupload();
    EXPECT_TRUE(d->uploaded());
    EXPECT_EQ(svc->calls().back().params.at(1), Value("util.py"));
    Prompt::clearShown();
    // The dialog is shown, so that hiding it after the reminder can be checked.
    d->show();
    child<QPushButton>(*d, "btn_exit")->click();
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(last().title, "Information");
    EXPECT_EQ(last().text,
              "A PLC program has been uploaded. Please check the PLC options to see if the "
              "correct program is specified as the start program.");
    EXPECT_FALSE(d->isVisible());

    // Closed by the main window: no reminder.
    auto other = open(svc, 3);
    Prompt::queuePaths({work_.filePath("util.py")});
    other->plcupload();
    Prompt::clearShown();
    // Closing through done from outside shows no reminder, even after an upload without the start
    // program.
    other->done(QDialog::Rejected);
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(VarkoProgramTest, ALostConnectionUnderABoxStopsFurtherCalls) {
    // A ZIP holding prog/ and prog.rsc; the connection ends while the
    // success box is open: the configuration is not sent afterwards.
    const QString zip = work_.filePath("prog.zip");
    test::makeArchive({"prog_zip", zip});
    svc->reply("get_config", Value(ValueStruct{}));
    svc->reply("plcupload", Value(true));
    // A code of 0 would report success, so only the closing can stop the call.
    svc->reply("set_kestrixrsc", Value(0));
    auto d = open(svc, 3);
    child<QComboBox>(*d, "var_typeup")->setCurrentIndex(2);
    // With the kestrix box ticked, the zip's prog.rsc would be sent after the program.
    child<QCheckBox>(*d, "ckb_kestrixup")->setChecked(true);
    Prompt::queuePaths({zip});
    VarkoProgram* raw = d.get();
    // The dialog is closed from inside the success box.
    Prompt::queueAnswer({Prompt::Button::None, {}, [raw] { raw->done(QDialog::Rejected); }});
    d->plcupload();
    // Both program files went out before the box. No configuration call follows it.
    EXPECT_EQ(svc->count("plcupload"), 2);
    EXPECT_EQ(svc->count("set_kestrixrsc"), 0);
    EXPECT_EQ(last().text, "The PLC program was transferred successfully.");
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(' ').toStdString();

    // The same with the configuration question open: nothing is sent.
    auto again = open(svc, 3);
    Prompt::clearShown();
    write(work_.filePath("x.rsc"), "cfg");
    Prompt::queuePaths({work_.filePath("x.rsc")});
    VarkoProgram* raw2 = again.get();
    // The reset question is answered Yes, but only after the dialog was closed, so no call is
    // made.
    Prompt::queueAnswer({Prompt::Button::Yes, {}, [raw2] { raw2->done(QDialog::Rejected); }});
    again->setkestrixrsc();
    EXPECT_EQ(svc->count("set_kestrixrsc"), 0);
}

}  // namespace
}  // namespace gantrel
