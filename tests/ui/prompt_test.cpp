#include "ui/prompt.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace gantrel;

class PromptTest : public testing::Test {
protected:
    void SetUp() override { Prompt::clearShown(); }
    void TearDown() override { Prompt::clearShown(); }
};

TEST_F(PromptTest, RecordsEveryBoxWithItsDefault) {
    QWidget parent;
    Prompt::error(&parent, "Error", "Failed to save connections");
    EXPECT_FALSE(Prompt::askYesNo(&parent, "Question", "Quit?", Prompt::Button::No));
    EXPECT_TRUE(Prompt::askOkCancel(nullptr, "Question", "Go?"));

    const auto& shown = Prompt::shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Failed to save connections");
    EXPECT_EQ(shown[0].parent, &parent);
    EXPECT_EQ(shown[1].kind, Prompt::Kind::YesNo);
    EXPECT_EQ(shown[1].defaultButton, Prompt::Button::No);
    EXPECT_EQ(shown[2].parentAtShow, nullptr);
}

TEST_F(PromptTest, AnswersComeFromTheQueueInOrder) {
    Prompt::queueButton(Prompt::Button::Yes);
    Prompt::queueButton(Prompt::Button::Cancel);
    Prompt::queuePaths({"/tmp/a.py", "/tmp/b.py"});
    Prompt::queuePaths({});

    EXPECT_TRUE(Prompt::askYesNo(nullptr, "Question", "?", Prompt::Button::No));
    EXPECT_EQ(Prompt::askYesNoCancel(nullptr, "Question", "?"), Prompt::Button::Cancel);
    EXPECT_EQ(Prompt::openFiles(nullptr, "Open", "/home", "Python (*.py)"),
              QStringList({"/tmp/a.py", "/tmp/b.py"}));
    EXPECT_TRUE(Prompt::saveFile(nullptr, "Save", "/home", "plc.zip").isEmpty());
    EXPECT_EQ(Prompt::pendingAnswers(), 0u);
    EXPECT_EQ(Prompt::shown()[3].proposedName, "plc.zip");
    EXPECT_EQ(Prompt::shown()[2].filter, "Python (*.py)");
}

TEST_F(PromptTest, WorkDuringAnOpenBoxRunsBeforeItReturns) {
    bool ran = false;
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { ran = true; }});
    Prompt::information(nullptr, "Information", "Settings saved");
    EXPECT_TRUE(ran);
}
