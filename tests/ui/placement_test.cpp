// New windows open beside the window they belong to, inside its screen.

#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/placement.h"

namespace gantrel {
namespace {

TEST(PlaceBeside, RightWhereThereIsRoomLeftWhereNotNeverOver) {
    QWidget anchor;
    anchor.show();
    const QRect avail = anchor.screen()->availableGeometry();
    struct Case {
        const char* what;
        int anchorX;  // from the screen's left edge
        bool right;   // expected side
    } cases[] = {{"room on the right", 10, true},
                 {"anchor at the right edge", avail.width() - 260, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        anchor.setGeometry(avail.left() + c.anchorX, avail.top() + 40, 250, 200);
        QWidget window;
        window.resize(200, 150);
        placeBeside(&window, &anchor);
        const QRect placed(window.pos(), window.size());
        EXPECT_FALSE(placed.intersects(anchor.frameGeometry()));
        EXPECT_TRUE(avail.contains(placed));
        EXPECT_EQ(placed.left() > anchor.frameGeometry().left(), c.right);
        EXPECT_EQ(placed.top(), anchor.frameGeometry().top());
    }
}

}  // namespace
}  // namespace gantrel
