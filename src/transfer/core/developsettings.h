#pragma once
// What the developer panel remembers per connection in developer.dat: whether
// a folder was chosen, the folder, and the selected files. The file is the
// operator's and may have been edited or written by another version, so
// every key is checked on its own and a wrong type falls back to its default.

#include <QString>
#include <QStringList>

#include "storage/pyvalue.h"

namespace gantrel {

struct DevelopSettings {
    bool pathselected = false;
    QString watchpath;        // the home folder when absent
    QStringList watchfiles;   // full paths, in list order

    // Reads the three keys from a connection's entry; `home` is the default
    // folder. An entry that is not a dictionary gives the defaults.
    static DevelopSettings fromEntry(const PyValue& entry, const QString& home);
    // Writes the three keys into `entry` (made a dictionary if it is not one),
    // keeping every other key it holds.
    void storeInto(PyValue& entry) const;
};

}  // namespace gantrel
