/*
 * Wraps one connection's entry in programpath.dat. The constructor loads the entry, and the
 * getters return the fallback when a key is absent or of another type. The setters change only the
 * in-memory entry, and save writes the whole entry back.
 */
#include "transfer/core/programdefaults.h"

namespace gantrel {

ProgramDefaults::ProgramDefaults(QString connection)
    : connection_(std::move(connection)), store_(DeviceDefaults::programpath()) {
    opt_ = store_._loaddefaults(connection_);
    // A missing or non-dictionary entry starts as an empty dictionary, so get and set always work
    // on a dictionary.
    if (!opt_.isDict()) opt_ = PyValue::dict();
}

QString ProgramDefaults::text(const char* key, const QString& fallback) const {
    const PyValue* v = opt_.get(key);
    return v && v->isStr() ? QString::fromStdString(v->asStr()) : fallback;
}

bool ProgramDefaults::flag(const char* key, bool fallback) const {
    const PyValue* v = opt_.get(key);
    return v && v->isBool() ? v->asBool() : fallback;
}

void ProgramDefaults::setText(const char* key, const QString& value) {
    opt_.set(PyValue::str(key), PyValue::str(value.toStdString()));
}

void ProgramDefaults::setFlag(const char* key, bool value) {
    opt_.set(PyValue::str(key), PyValue::boolean(value));
}

bool ProgramDefaults::save() const { return store_._savedefaults(connection_, opt_); }

}  // namespace gantrel
