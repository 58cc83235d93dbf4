/*
 * Rethrows a captured failure to test its type: a Fault becomes a translated line with its code
 * and text; null or anything else gives an empty string.
 */
#include "ui/faultdetail.h"

#include "service/errors.h"
#include "settings/textfill.h"
#include "settings/translation.h"

namespace gantrel {

QString faultDetail(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Fault& f) {
        return fillText(T("The Varko answered with fault {0}: {1}"),
                        {QString::number(f.code()), QString::fromStdString(f.text())});
    } catch (...) {
        return {};
    }
}

}  // namespace gantrel
