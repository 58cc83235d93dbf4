#pragma once
// Widgets carry their code names as object names; tests find them by those.

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

namespace gantrel::test {

template <class W>
W* namedChild(const QObject* root, const char* name) {
    W* w = root->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no widget named " << name;
    return w;
}

}  // namespace gantrel::test
