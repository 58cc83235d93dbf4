#pragma once
// What the program settles once before its first window: the resource root,
// the language of every text (ours and Qt's stock buttons) and the icon.

#include <QApplication>
#include <QTranslator>

namespace gantrel {

// Reads the home folder; without one, writes why to standard error and
// returns false: the program then ends before any window.
bool settleHomedir();

// `qtCatalog` must outlive the application's event loop.
void configureApplication(QApplication& app, QTranslator& qtCatalog);

}  // namespace gantrel
