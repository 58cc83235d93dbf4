/*
 * Turns what the operator named (single files, a folder, or a ZIP or TAR archive) into an
 * UploadSource whose plan is fully checked. Any TransferError along the way becomes an
 * UploadRefusal that carries operator text and keeps the original detail. Folders and archives
 * follow one pattern: open a FolderTree once, walk it, reject the walk if a folder was unreadable
 * or the folder bound was hit, then plan with a namer fitted to the source. Archives are first
 * checked for their format and unpacked into a temporary folder owned by the source.
 */
#include "transfer/core/uploadsource.h"

#include <QFileInfo>

#include "settings/translation.h"
#include "transfer/core/refusals.h"
#include "transfer/core/safewalk.h"

namespace gantrel {

namespace {

// The original exception's what() becomes the refusal's detail, next to the translated text.
[[noreturn]] void refuse(const QString& text, const std::exception& e) { throw UploadRefusal(text, e.what()); }

void checkWalk(const WalkResult& walk, const QString& folder) {
    using Reason = TransferError::Reason;
    // An unreadable folder is reported ahead of the folder bound.
    if (!walk.unreadable.isEmpty()) {
        throw TransferError(Reason::FolderUnreadable, walk.unreadable.toStdString(), "can not be read");
    }
    if (walk.folderLimitHit) {
        // The default folder bound is passed as the limit, for the refusal text.
        throw TransferError(Reason::TooManyFolders, folder.toStdString(), "too many folders",
                            static_cast<std::int64_t>(WalkOptions{}.maxFolders));
    }
}

}  // namespace

UploadSource prepareFiles(const QStringList& files) {
    UploadSource source;
    try {
        // Without a tree, each file is opened by its own path and named by its base name.
        source.plan = planUpload(nullptr, files, baseDeviceName);
    } catch (const TransferError& e) {
        refuse(refusalText(e), e);
    }
    return source;
}

UploadSource prepareFolder(const QString& folder, bool prefixed) {
    UploadSource source;
    // A relative or trailing-slash name such as "prog/" becomes one absolute, cleaned folder, the
    // form the namer compares file paths against.
    const QString base = cleanFolder(QFileInfo(folder).absoluteFilePath());
    try {
        // Opened once: the walk and every read go through this folder, even
        // when the name given is a symlink to it.
        auto tree = std::make_shared<FolderTree>(base);
        const WalkResult walk = create_filelist(*tree);
        checkWalk(walk, base);
        source.plan = planUpload(tree, walk.files, [base, prefixed](const QString& path) {
            // With folder /home/u/prog and file /home/u/prog/lib/a.py, prefixed gives
            // "prog/lib/a.py" and unprefixed gives "lib/a.py".
            return prefixed ? prefixedDeviceName(base, path) : deviceName(base, path);
        });
        if (walk.leftOutCount > 0)
            source.leftOut = leftOutEntriesText(folder, walk.leftOut, walk.leftOutReasons, walk.leftOutCount);
    } catch (const TransferError& e) {
        refuse(refusalText(e), e);
    }
    return source;
}

UploadSource prepareArchive(const QString& archive, ArchiveFormat expected) {
    const bool zip = expected == ArchiveFormat::Zip;
    std::optional<ArchiveFormat> format;
    try {
        // A format that cannot be recognised comes back empty. It then fails the comparison below
        // like a wrong format.
        format = detectArchive(archive);
    } catch (const TransferError& e) {
        refuse(archiveRefusalText(archive, e), e);
    }
    if (format != expected) {
        const char* text = zip ? N_("The specified file is not a ZIP archive.")
                               : N_("The specified file is not a TAR archive.");
        // The text shown is translated; the untranslated message is kept as the detail.
        throw UploadRefusal(T(text), text);
    }
    UploadSource source;
    // The temporary folder belongs to the source. When a refusal is thrown later, the unwinding
    // source removes it with whatever was extracted.
    source.temp = std::make_unique<QTemporaryDir>();
    if (!source.temp->isValid()) {
        const std::runtime_error e(source.temp->errorString().toStdString());
        refuse(noTemporaryFolderText(source.temp->errorString()), e);
    }
    const QString temp = source.temp->path();
    try {
        ExtractOptions options;
        // Extraction accepts only the format that was asked for.
        options.acceptZip = zip;
        options.acceptTar = !zip;
        source.extracted = extractArchiveFile(archive, temp, options);
        auto tree = std::make_shared<FolderTree>(temp);
        const WalkResult walk = create_filelist(*tree);
        checkWalk(walk, temp);
        // Names are relative to the archive's root, not the temporary folder. The configuration
        // file found beside that root is passed as the skip, so it is not sent among the program
        // files.
        const ArchiveRoot root = check_replacedir(temp);
        source.configFile = root.configFile;
        const QString base = root.root;
        source.plan = planUpload(tree, walk.files,
                                 [base](const QString& path) { return deviceName(base, path); },
                                 source.configFile);
        if (source.extracted.skipped > 0) source.leftOut = skippedMembersText(source.extracted);
    } catch (const TransferError& e) {
        refuse(archiveRefusalText(archive, e), e);
    }
    return source;
}

}  // namespace gantrel
