// Message boxes through the console backend: which button is the default
// one, and what an unscripted question answers.
#include "services/msgbox.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(MessageBox, DefaultButtonAndUnscriptedAnswers) {
    testutil::Boxes boxes;
    EXPECT_EQ(AskYesNoDefaultNo("Remove %s?", "x"), AnswerNo);
    EXPECT_EQ(AskYesNo("Keep?"), AnswerNo);
    EXPECT_EQ(AskYesNoCancel("Save?"), AnswerCancel);
    WarnBox("Done");
    ASSERT_EQ(boxes.shown().size(), 4u);
    EXPECT_EQ(boxes.shown()[0].text, "Remove x?");
    EXPECT_EQ(boxes.shown()[0].defaultAnswer, AnswerNo);
    EXPECT_EQ(boxes.shown()[1].defaultAnswer, AnswerYes);
    EXPECT_EQ(boxes.shown()[2].defaultAnswer, AnswerYes);
    EXPECT_EQ(boxes.shown()[3].defaultAnswer, AnswerOk);

    struct Case {
        unsigned style;
        int expected;
    };
    const Case cases[] = {
        {BoxOkCancel | BoxDefaultButton2, AnswerCancel},
        {BoxYesNoCancel | BoxDefaultButton2, AnswerNo},
        {BoxYesNoCancel | BoxDefaultButton3, AnswerCancel},
        {BoxYesNo | BoxDefaultButton2, AnswerNo},
        {BoxOkCancel, AnswerOk},
        {BoxYesNo, AnswerYes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultBoxAnswer(c.style), c.expected) << c.style;
    // Without a script, a question with a named default takes it.
    EXPECT_EQ(Console().MessageBox(0, "?", "t", BoxYesNoCancel | BoxDefaultButton2), AnswerNo);
}

} // namespace
