/*
 * Loads libarchive by the soname the build must define and fills an ArchiveApi table with the
 * functions the archive code calls. The table and any load error sit in a function-local static,
 * so the library is opened at the first call only, and the language makes that initialisation
 * happen once even when first calls race. Every later call reuses the same outcome.
 */
#include "transfer/archive/archiveapi.h"

#include <string>

#include "dynload/sharedlibrary.h"
#include "transfer/archive/transfererror.h"

#ifndef GANTREL_LIBARCHIVE_SONAME
#error "GANTREL_LIBARCHIVE_SONAME must be defined by the build"
#endif

namespace gantrel {

const ArchiveApi& archiveApi() {
    static const LoadedLibrary<ArchiveApi> loaded =
        loadLibrary<ArchiveApi>(GANTREL_LIBARCHIVE_SONAME, [](SharedLibrary& lib, ArchiveApi& a) {
            lib.bind(a.read_new, "archive_read_new");
            lib.bind(a.read_free, "archive_read_free");
            lib.bind(a.support_format_tar, "archive_read_support_format_tar");
            lib.bind(a.support_format_gnutar, "archive_read_support_format_gnutar");
            // The seekable ZIP reader is the only ZIP support bound. Of the compression filters
            // only bzip2, xz and none are bound; no gzip filter is.
            lib.bind(a.support_format_zip_seekable, "archive_read_support_format_zip_seekable");
            lib.bind(a.support_filter_bzip2, "archive_read_support_filter_bzip2");
            lib.bind(a.support_filter_xz, "archive_read_support_filter_xz");
            lib.bind(a.support_filter_none, "archive_read_support_filter_none");
            lib.bind(a.open_fd, "archive_read_open_fd");
            lib.bind(a.open_memory, "archive_read_open_memory");
            // archive_read_open, for sources read through caller-supplied callbacks rather than a
            // descriptor or memory.
            lib.bind(a.open_callbacks, "archive_read_open");
            lib.bind(a.next_header, "archive_read_next_header");
            lib.bind(a.read_data, "archive_read_data");
            lib.bind(a.error_string, "archive_error_string");
            lib.bind(a.error_number, "archive_errno");
            lib.bind(a.format, "archive_format");
            lib.bind(a.entry_pathname, "archive_entry_pathname");
            lib.bind(a.entry_pathname_utf8, "archive_entry_pathname_utf8");
            lib.bind(a.entry_hardlink, "archive_entry_hardlink");
            lib.bind(a.entry_symlink, "archive_entry_symlink");
            lib.bind(a.entry_filetype, "archive_entry_filetype");
            lib.bind(a.entry_size_is_set, "archive_entry_size_is_set");
            lib.bind(a.entry_size, "archive_entry_size");
            lib.bind(a.entry_perm, "archive_entry_perm");
        });
    // Tested on every call, so after a failed load each caller gets the throw instead of a table
    // of unbound null pointers.
    if (!loaded.error.empty())
        throw TransferError(TransferError::Reason::Other, std::string(),
                            "the archive library cannot be loaded: " + loaded.error);
    return loaded.api;
}

}  // namespace gantrel
