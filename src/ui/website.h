#pragma once
// Opening the project's website in the desktop's browser.

#include <QUrl>

class QWidget;

namespace gantrel {

using UrlOpener = bool (*)(const QUrl&);

// Opens `url` with `open` (the desktop's browser); when no browser takes it,
// says so in a box on `parent` that gives the address to copy, and on
// standard error.
void openWebsite(QWidget* parent, const QUrl& url, UrlOpener open = nullptr);

}  // namespace gantrel
