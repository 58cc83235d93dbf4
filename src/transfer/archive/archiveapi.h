#pragma once
// The part of libarchive that archive.cpp uses, opened on first use (see
// dynload/sharedlibrary.h): only the program dialog reads archives, so the
// main window starts without libarchive and the libraries it brings.

#include <archive.h>
#include <archive_entry.h>

namespace gantrel {

struct ArchiveApi {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_tar) support_format_tar = nullptr;
    decltype(&archive_read_support_format_gnutar) support_format_gnutar = nullptr;
    decltype(&archive_read_support_format_zip_seekable) support_format_zip_seekable = nullptr;
    decltype(&archive_read_support_filter_bzip2) support_filter_bzip2 = nullptr;
    decltype(&archive_read_support_filter_xz) support_filter_xz = nullptr;
    decltype(&archive_read_support_filter_none) support_filter_none = nullptr;
    decltype(&archive_read_open_fd) open_fd = nullptr;
    decltype(&archive_read_open_memory) open_memory = nullptr;
    decltype(&archive_read_open) open_callbacks = nullptr;
    decltype(&archive_read_next_header) next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_errno) error_number = nullptr;
    decltype(&archive_format) format = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_symlink) entry_symlink = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
    decltype(&archive_entry_perm) entry_perm = nullptr;
};

// libarchive, opened by the first call. Throws TransferError(Other) naming
// the library when it or one of its functions cannot be found; every later
// call throws the same.
const ArchiveApi& archiveApi();

}  // namespace gantrel
