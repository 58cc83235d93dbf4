/*
 * Reads and writes the developer panel's three keys in a connection's PyValue entry, checking each
 * key's type on its own so that one bad key falls back to its default without affecting the
 * others.
 */
#include "transfer/core/developsettings.h"

namespace gantrel {

namespace {

const char* const kPathSelected = "pathselected";
const char* const kWatchPath = "watchpath";
const char* const kWatchFiles = "watchfiles";

QString text(const PyValue& v) { return QString::fromStdString(v.asStr()); }

}  // namespace

DevelopSettings DevelopSettings::fromEntry(const PyValue& entry, const QString& home) {
    DevelopSettings s;
    s.watchpath = home;
    // A non-dictionary entry yields pathselected false, the home folder and no files.
    if (!entry.isDict()) return s;
    if (const PyValue* v = entry.get(kPathSelected); v && v->isBool()) s.pathselected = v->asBool();
    if (const PyValue* v = entry.get(kWatchPath); v && v->isStr()) s.watchpath = text(*v);
    if (const PyValue* v = entry.get(kWatchFiles); v && (v->isList() || v->isTuple())) {
        QStringList files;
        bool allText = true;
        for (const PyValue& f : v->asList()) {
            if (!f.isStr()) {
                allText = false;
                break;
            }
            files << text(f);
        }
        // The list is taken only if every element is a string; one non-string element discards it
        // whole, leaving watchfiles empty rather than partly filled.
        if (allText) s.watchfiles = files;
    }
    return s;
}

void DevelopSettings::storeInto(PyValue& entry) const {
    // Only a non-dictionary entry is replaced; a dictionary keeps its other keys while these three
    // are set.
    if (!entry.isDict()) entry = PyValue::dict();
    PyList files;
    files.reserve(static_cast<std::size_t>(watchfiles.size()));
    for (const QString& f : watchfiles) files.push_back(PyValue::str(f.toStdString()));
    entry.set(PyValue::str(kPathSelected), PyValue::boolean(pathselected));
    entry.set(PyValue::str(kWatchPath), PyValue::str(watchpath.toStdString()));
    entry.set(PyValue::str(kWatchFiles), PyValue::list(std::move(files)));
}

}  // namespace gantrel
