/*
 * Locates and maintains the program's files: the home folder comes from HOME or APPDATA and holds
 * the .varkopyplc settings folder with its .dat files, while resources are looked up beside the
 * executable and then in an installed share folder. Each settings file is a pickled dictionary,
 * read by readDictFile, which tells an absent file from an unreadable one, and written whole by
 * writeStoredFile through QSaveFile. The per-connection and log settings read the whole file,
 * change it in memory and write it back, refusing to write over a file that was unreadable. Memory
 * exhaustion is caught and reported as failure.
 */
#include "settings/mytools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <memory>

#include "storage/pickle.h"

namespace gantrel {

// --- home and settings folder ------------------------------------------------

namespace {
// Function-local statics keep each of the three values in one place, created on first use; an
// empty one means unset.
QString& homeStore() {
    static QString home;
    return home;
}
QString& rootStore() {
    static QString root;
    return root;
}
QString& dataRootStore() {
    static QString root;
    return root;
}
}  // namespace

bool initHomedir(QString* error) {
#ifdef Q_OS_LINUX
    const char* var = "HOME";
#else
    const char* var = "APPDATA";
#endif
    QString value = qEnvironmentVariable(var);
    // An empty variable is refused like a missing one, and the stored home is left as it was.
    if (value.isEmpty()) {
        if (error)
            *error = QStringLiteral("gantrel: the environment variable %1 is not set; it must "
                                    "name the folder that holds the settings folder .varkopyplc")
                         .arg(QString::fromLatin1(var));
        return false;
    }
    homeStore() = value;
    return true;
}

QString homedir() { return homeStore(); }
void setHomedir(const QString& dir) { homeStore() = dir; }

QString settingsDir() { return QDir(homedir()).filePath(QStringLiteral(".varkopyplc")); }
QString savefile_connections() { return QDir(settingsDir()).filePath("connections.dat"); }
QString savefile_developer() { return QDir(settingsDir()).filePath("developer.dat"); }
QString savefile_programpath() { return QDir(settingsDir()).filePath("programpath.dat"); }

int removeSaveLeftovers(int minAgeSeconds) {
    // Matches only the three save file names followed by a dot and six letters or digits, e.g.
    // connections.dat.a1B2c3; the files themselves and their .unreadable copies never match.
    static const QRegularExpression leftover(
        QStringLiteral("^(connections|developer|programpath)\\.dat\\.[A-Za-z0-9]{6}$"));
    const QDir dir(settingsDir());
    // Files modified at or before this cutoff are removed; with minAgeSeconds of 60, one written
    // 30 seconds ago stays.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-minAgeSeconds);
    int removed = 0;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Symlinks and anything but plain files are skipped even when their name matches.
        if (f.isSymLink() || !f.isFile() || !leftover.match(f.fileName()).hasMatch()) continue;
        if (f.lastModified() > before) continue;
        // Counts only files actually removed; a failed removal is passed over.
        if (QFile::remove(f.absoluteFilePath())) ++removed;
    }
    return removed;
}

// --- resources -----------------------------------------------------------------

QString resourceRoot() {
    // With no stored root and a running application the executable's folder is used; without an
    // application object the stored value, possibly empty, is returned.
    if (rootStore().isEmpty() && QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return rootStore();
}
void setResourceRoot(const QString& dir) { rootStore() = dir; }

QString dataRoot() {
    if (dataRootStore().isEmpty() && QCoreApplication::instance())
        return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../share/gantrel"));
    return dataRootStore();
}
void setDataRoot(const QString& dir) { dataRootStore() = dir; }

QString addroot(const QString& filename) {
    const QString beside = QDir(resourceRoot()).filePath(filename);
    if (QFileInfo::exists(beside)) return beside;
    const QString data = dataRoot();
    if (!data.isEmpty()) {
        const QString installed = QDir(data).filePath(filename);
        if (QFileInfo::exists(installed)) return installed;
    }
    // When neither file exists the path beside the executable is returned, so later errors name
    // that place.
    return beside;
}

// --- stored-object files ----------------------------------------------------------

ReadStatus readDictFile(const QString& file, PyValue& out) {
    out = PyValue::dict();
    QFile f(file);
    if (!f.exists()) return ReadStatus::Absent;
    QString why;
    try {
        if (!f.open(QIODevice::ReadOnly)) {
            why = f.errorString();
        } else {
            // Read one byte past the limit rather than trust the size the
            // file reports: a device or a growing file reports none.
            const QByteArray data = f.read(kMaxSettingsFileSize + 1);
            if (f.error() != QFileDevice::NoError) {
                why = f.errorString();
            } else if (data.size() > kMaxSettingsFileSize) {
                why = QStringLiteral("the file is larger than %1 MiB").arg(kMaxSettingsFileSize >> 20);
            } else {
                PyValue v = pickleLoads(std::string_view(data.constData(), data.size()));
                if (v.isDict()) {
                    out = std::move(v);
                    return ReadStatus::Ok;
                }
                why = QStringLiteral("the stored object is not a dictionary");
            }
        }
    } catch (const PickleError& e) {
        why = QString::fromStdString(e.what());
    } catch (const std::bad_alloc&) {
        why = QStringLiteral("not enough memory to read it");
    }
    // Every failure path ends here with an empty dictionary in out and one line on stderr, so
    // callers can go on with defaults.
    out = PyValue::dict();
    std::fprintf(stderr, "gantrel: cannot read settings file %s: %s\n",
                 QDir::toNativeSeparators(file).toLocal8Bit().constData(),
                 why.toLocal8Bit().constData());
    return ReadStatus::Unreadable;
}

bool writeStoredFile(const QString& file, const PyValue& value) {
    try {
        // The settings folder may not exist yet on a first save; mkpath also succeeds when it
        // does.
        if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
        const std::string bytes = pickleDumps(value);
        // QSaveFile writes a temporary file and only commit replaces the target, so a failed write
        // leaves the old file as it was.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
            // A short write discards the temporary file and commit is never reached.
            out.cancelWriting();
            return false;
        }
        return out.commit();
    } catch (const PickleError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QString unreadableCopyOf(const QString& file) { return file + QStringLiteral(".unreadable"); }

bool moveAsideUnreadable(const QString& file) {
    const QFileInfo info(file);
    // A dangling symlink is not "existing" to QFileInfo but is still moved, hence both tests.
    if (!info.exists() && !info.isSymLink()) return true;
    // A folder by that name is not a table anyone wrote; it stays, and the
    // save that wanted its place fails.
    if (info.isDir() && !info.isSymLink()) return false;
    // One rename that replaces an older copy: the file is at one of the two
    // names at every moment.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(file.toStdU16String()),
                            std::filesystem::path(unreadableCopyOf(file).toStdU16String()), ec);
    return !ec;
}

// --- connection table -----------------------------------------------------------

QStringList sortedConnectionNames(const ConnectionTable& table) {
    QStringList names;
    for (const auto& [name, conn] : table) names.push_back(name);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Case is ignored first and plain comparison breaks ties: Alpha, alpha, beta, since "A"
        // sorts before "a".
        int c = QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

namespace {
// A connection entry must be a pair of texts; anything else makes the whole
// file unreadable rather than half-read.
bool toConnection(const PyValue& v, Connection& c) {
    // A pickled tuple or list is accepted; it must hold exactly two texts, address then port.
    if (!(v.isTuple() || v.isList())) return false;
    const PyList& items = v.asList();
    if (items.size() != 2 || !items[0].isStr() || !items[1].isStr()) return false;
    c.address = QString::fromStdString(items[0].asStr());
    c.port = QString::fromStdString(items[1].asStr());
    return true;
}
}  // namespace

ConnectionTable get_connections(ReadStatus* status) {
    // A caller passing no status still gets the same handling through this local.
    ReadStatus dummy;
    ReadStatus& st = status ? *status : dummy;
    PyValue dict;
    const QString file = savefile_connections();
    st = readDictFile(file, dict);
    // Absent and unreadable files both give an empty table; the status tells the two apart.
    if (st != ReadStatus::Ok) return {};
    try {
        ConnectionTable table;
        for (const auto& [key, value] : std::as_const(dict).asDict()) {
            Connection c;
            // A non-text key is refused just as a bad entry is, and the table built so far is
            // dropped.
            if (!key.isStr() || !toConnection(value, c)) {
                std::fprintf(stderr,
                             "gantrel: cannot read settings file %s: an entry is not a name with an "
                             "address and a port\n",
                             QDir::toNativeSeparators(file).toLocal8Bit().constData());
                st = ReadStatus::Unreadable;
                return {};
            }
            // Should two keys convert to the same QString, the later entry replaces the earlier.
            table[QString::fromStdString(key.asStr())] = c;
        }
        return table;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "gantrel: cannot read settings file %s: not enough memory to read it\n",
                     QDir::toNativeSeparators(file).toLocal8Bit().constData());
        st = ReadStatus::Unreadable;
        return {};
    }
}

bool saveConnections(const ConnectionTable& table) {
    try {
        PyDict items;
        items.reserve(table.size());
        for (const auto& [name, conn] : table)
            items.emplace_back(PyValue::str(name.toStdString()),
                               PyValue::tuple({PyValue::str(conn.address.toStdString()),
                                               PyValue::str(conn.port.toStdString())}));
        return writeStoredFile(savefile_connections(), PyValue::dict(std::move(items)));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// --- remembered settings per connection -----------------------------------------

// Memory may run out in between reading a file and writing it again too;
// that counts as any other failure, never as an exception out of a window.

PyValue DeviceDefaults::_loaddefaults(const std::optional<QString>& name) const {
    try {
        PyValue all;
        readDictFile(file_, all);
        // Without a name the whole file's dictionary is returned; an unreadable file gives an
        // empty one.
        if (!name) return all;
        const PyValue* entry = all.get(name->toStdString());
        // An entry that is missing or not a dictionary reads as empty settings.
        if (entry && entry->isDict()) return *entry;
    } catch (const std::bad_alloc&) {
    }
    return PyValue::dict();
}

bool DeviceDefaults::_savedefaults(const std::optional<QString>& name,
                                   const PyValue& settings) const {
    try {
        if (!QDir().mkpath(QFileInfo(file_).absolutePath())) return false;
        // Without a name the given settings replace the whole file.
        if (!name) return writeStoredFile(file_, settings);
        PyValue all;
        // An unreadable file is not overwritten by a dictionary holding only this entry; an absent
        // one starts empty.
        if (readDictFile(file_, all) == ReadStatus::Unreadable) return false;
        all.set(PyValue::str(name->toStdString()), settings);
        return writeStoredFile(file_, all);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool DeviceDefaults::prune(const std::set<QString>& keep) const {
    try {
        PyValue all;
        if (readDictFile(file_, all) == ReadStatus::Unreadable) return false;
        PyDict kept;
        for (const auto& [key, value] : std::as_const(all).asDict())
            if (key.isStr() && keep.count(QString::fromStdString(key.asStr())))
                kept.emplace_back(key, value);
        // Writing through _savedefaults with no name makes the kept entries replace the whole
        // file.
        return _savedefaults(std::nullopt, PyValue::dict(std::move(kept)));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QString savefile_logs() { return QDir(settingsDir()).filePath("logs.dat"); }

namespace {
constexpr char kScrollbackKey[] = "scrollback_mib";
}  // namespace

int logScrollbackMiB() {
    try {
        PyValue all;
        readDictFile(savefile_logs(), all);
        // readDictFile leaves a dictionary, empty when the file is absent or unreadable.
        if (const PyValue* v = all.get(kScrollbackKey); v && v->isInt())
            if (const auto mib = v->asInt64(); mib && *mib >= kLogScrollbackMinMiB && *mib <= kLogScrollbackMaxMiB)
                return int(*mib);
    } catch (const std::bad_alloc&) {
    }
    return kLogScrollbackDefaultMiB;
}

bool setLogScrollbackMiB(int mib) {
    try {
        PyValue all;
        // Other stored keys are kept; an unreadable file is left alone and the change is refused.
        if (readDictFile(savefile_logs(), all) == ReadStatus::Unreadable) return false;
        all.set(PyValue::str(kScrollbackKey),
                PyValue::integer(std::clamp(mib, kLogScrollbackMinMiB, kLogScrollbackMaxMiB)));
        return writeStoredFile(savefile_logs(), all);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace gantrel
