/*
 * Checks that openWebsite uses its opener function and stays silent when the opener succeeds. When
 * the opener fails it shows one warning, parented to the given window, that gives the address in
 * its detail, and it also writes the address to standard error.
 */
#include "ui/website.h"

#include <QWidget>
#include <gtest/gtest.h>

#include "ui/prompt.h"

namespace gantrel::test {
namespace {

TEST(OpenWebsite, SaysSoWhenNoBrowserTakesTheAddress) {
    // Test mode records boxes instead of showing them, so the warning can be inspected through
    // shown().
    Prompt::setTestMode(true);
    Prompt::clearShown();
    QWidget parent;
    const QUrl url(QStringLiteral("https://example.org/gantrel"));

    // The opener reports success, so no box may be recorded.
    openWebsite(&parent, url, [](const QUrl&) { return true; });
    EXPECT_TRUE(Prompt::shown().empty());

    ::testing::internal::CaptureStderr();
    openWebsite(&parent, url, [](const QUrl&) { return false; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(Prompt::shown().size(), 1u);
    const Prompt::Shown& box = Prompt::shown()[0];
    EXPECT_EQ(box.kind, Prompt::Kind::Warning);
    EXPECT_EQ(box.parentAtShow, &parent);
    EXPECT_EQ(box.text, "No web browser could be opened.");
    EXPECT_EQ(box.detail, "The website is at https://example.org/gantrel");
    EXPECT_NE(err.find("https://example.org/gantrel"), std::string::npos) << err;
    Prompt::clearShown();
}

}  // namespace
}  // namespace gantrel::test
