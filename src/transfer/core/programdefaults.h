#pragma once
// The program dialog's remembered settings of one connection: read with a
// fallback whenever the stored value is absent or of another kind, written
// back whole after a successful operation.

#include <QString>

#include "settings/mytools.h"
#include "storage/pyvalue.h"

namespace gantrel {

class ProgramDefaults {
public:
    // Loads the connection's entry of programpath.dat (empty when absent).
    explicit ProgramDefaults(QString connection);

    QString text(const char* key, const QString& fallback) const;
    bool flag(const char* key, bool fallback = false) const;
    void setText(const char* key, const QString& value);
    void setFlag(const char* key, bool value);

    // Writes the whole entry; false on failure (nothing is shown for it).
    bool save() const;

private:
    QString connection_;
    DeviceDefaults store_;
    PyValue opt_;
};

}  // namespace gantrel
