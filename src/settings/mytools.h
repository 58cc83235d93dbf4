#pragma once
// Where the operator's settings live, the three settings files and where
// the program's resources lie. The translation lookup is in translation.h.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

#include "settings/translation.h"
#include "storage/pyvalue.h"

namespace gantrel {

// --- home and settings folder ------------------------------------------------

// Reads HOME (Linux) or APPDATA (elsewhere) once. False when it is unset or
// empty; `error` then holds a one-line message for standard error.
bool initHomedir(QString* error = nullptr);
// The home folder read by initHomedir (or set by a test).
QString homedir();
void setHomedir(const QString& dir);  // tests and start-up only

QString settingsDir();  // <home>/.varkopyplc
QString savefile_connections();
QString savefile_developer();
QString savefile_programpath();

// Where the file system cannot make a file without a name, a save writes a
// temporary file beside its target ("connections.dat.Ab12Cd") and renames it
// into place; a kill in between leaves it behind. Removes such leftovers of
// the three settings files, and nothing else: only regular files of exactly
// that form, and only those older than `minAgeSeconds`, so a save that
// another running instance has just begun is not disturbed. Returns how many
// were removed.
int removeSaveLeftovers(int minAgeSeconds = 60);

// --- resources -----------------------------------------------------------------

// Resources are looked up beside the executable first (a build tree runs as
// it is), then in the installed data folder (<prefix>/share/gantrel when the
// executable lies in <prefix>/bin). Tests may point either elsewhere.
QString resourceRoot();
void setResourceRoot(const QString& dir);
QString dataRoot();
void setDataRoot(const QString& dir);
// The first root that holds `filename`; beside the executable when none does.
QString addroot(const QString& filename);

// --- connection table -----------------------------------------------------------

struct Connection {
    QString address;  // as typed
    QString port;     // as typed; a number only when connecting
    bool operator==(const Connection&) const = default;
};
using ConnectionTable = std::map<QString, Connection>;

// Names in display order: by lower-case form, then by the name itself, so
// "Lab" and "lab" stand next to each other in a stable order.
QStringList sortedConnectionNames(const ConnectionTable& table);

// Stored-object file helpers shared by the readers below.
enum class ReadStatus { Ok, Absent, Unreadable };

// Reads connections.dat; an absent file is an empty table. An unreadable file
// (including one whose entries are not names with an address and a port)
// also gives an empty table, with one line on standard error naming it;
// `status`, when given, tells the two apart.
ConnectionTable get_connections(ReadStatus* status = nullptr);
// Creates the settings folder when missing and replaces connections.dat
// atomically. False on any failure.
bool saveConnections(const ConnectionTable& table);

// --- remembered settings per connection -----------------------------------------

// One settings file (programpath.dat or developer.dat): a dictionary from
// connection name to a dictionary of that connection's settings.
class DeviceDefaults {
public:
    explicit DeviceDefaults(QString file) : file_(std::move(file)) {}
    static DeviceDefaults programpath() { return DeviceDefaults(savefile_programpath()); }
    static DeviceDefaults developer() { return DeviceDefaults(savefile_developer()); }

    const QString& file() const { return file_; }

    // With a name: that connection's dictionary (empty when absent). Without:
    // the whole dictionary. Never creates the file.
    PyValue _loaddefaults(const std::optional<QString>& name) const;
    // With a name: merge that entry into the file; without: replace the whole
    // file by `settings`. False on any failure; a file that exists but cannot
    // be read is never overwritten by a merge.
    bool _savedefaults(const std::optional<QString>& name, const PyValue& settings) const;
    // Drops entries whose name is not in `keep`. An unreadable file is left
    // alone (false); an absent one is written as an empty dictionary.
    bool prune(const std::set<QString>& keep) const;

private:
    QString file_;
};

// Largest settings file read; a larger one counts as unreadable.
inline constexpr qint64 kMaxSettingsFileSize = qint64{16} << 20;

// Reads `file` as a dictionary. Absent or unreadable give an empty dictionary
// in `out`; unreadable also writes one line naming the file to standard error.
// Running out of memory while reading counts as unreadable.
ReadStatus readDictFile(const QString& file, PyValue& out);
// Writes `value` as one stored object, creating the folder, replacing the file
// atomically. False on any failure, running out of memory included.
bool writeStoredFile(const QString& file, const PyValue& value);

// Where an unreadable settings file is kept before it is replaced: the file
// name with ".unreadable" added.
QString unreadableCopyOf(const QString& file);
// Moves `file` to unreadableCopyOf(file), replacing an older copy there. True
// when the file is there now, or when there was no file to move; false, and
// nothing moved, when `file` is a folder or the move fails.
bool moveAsideUnreadable(const QString& file);

// --- the log window ---------------------------------------------------------------

// logs.dat: the log window's own settings, a dictionary. Its key
// "scrollback_mib" is how many MiB of the newest text each pane keeps.
QString savefile_logs();
inline constexpr int kLogScrollbackDefaultMiB = 256;
inline constexpr int kLogScrollbackMinMiB = 16;
inline constexpr int kLogScrollbackMaxMiB = 4096;
// The setting, or the default when it is absent, unreadable or out of range.
int logScrollbackMiB();
// Stores `mib` (bounded to the range above), keeping any other key of the
// file. False on any failure; an unreadable file is never overwritten.
bool setLogScrollbackMiB(int mib);

}  // namespace gantrel
