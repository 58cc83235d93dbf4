#pragma once
// What the program settles once before its first window: the resource root,
// the language of every text (ours and Qt's stock buttons) and the icon.

#include <QApplication>
#include <QTranslator>

namespace gantrel {

// `qtCatalog` must outlive the application's event loop.
void configureApplication(QApplication& app, QTranslator& qtCatalog);

}  // namespace gantrel
