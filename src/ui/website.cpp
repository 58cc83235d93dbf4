/*
 * Opens an address with a given opener and, when none opens it, reports the failure and warns the
 * operator with the address to copy.
 */
#include "ui/website.h"

#include <QDesktopServices>

#include "settings/textfill.h"
#include "settings/translation.h"
#include "ui/failurereport.h"
#include "ui/prompt.h"

namespace gantrel {

void openWebsite(QWidget* parent, const QUrl& url, UrlOpener open) {
    // A null opener falls back to QDesktopServices::openUrl.
    if (!open) open = &QDesktopServices::openUrl;
    if (open(url)) return;
    FailureReport()("visit website", "no browser opened " + url.toString().toStdString());
    Prompt::warning(parent, T("Warning"), T("No web browser could be opened."),
                    fillText(T("The website is at {0}"), {url.toString()}));
}

}  // namespace gantrel
