#pragma once
// A failure of moving a file between the desktop and the device that is not
// a remote call: reading, compressing, extracting. what() is plain text and
// names the file concerned; reason(), subject() and limit() let a window say
// the same in the operator's language.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace gantrel {

class TransferError : public std::runtime_error {
public:
    enum class Reason {
        Other,           // anything else; what() says it
        Unreadable,      // a file that cannot be opened or read, or another file by now
        Changed,         // a file whose size or change time moved since it was checked
        NotRegular,      // a FIFO, device, socket or folder where a file was expected
        TooLarge,        // a file (or an archive member) over the per-file limit
        UnsafeName,      // no name on the device can be formed for the file
        Outside,         // a file that does not lie below the folder it was listed from
        FolderUnreadable,  // a folder of the walk cannot be opened or listed
        TooManyFolders,  // a walk that stopped at its folder bound
        Damaged,         // an archive that cannot be read to its end
        TotalTooLarge,   // an archive whose members together exceed the cap
        TooManyEntries,  // an archive with more members (and folders) than the cap
        PathTooLong,     // a member whose full path would not fit a path
        WriteFailed,     // writing an extracted member failed (disk full ...)
        OutOfMemory,
    };

    explicit TransferError(const std::string& what) : TransferError(Reason::Other, {}, what) {}
    // `subject`: the file, member or folder concerned (UTF-8, may be empty);
    // `detail`: the plain-text cause for what(); `limit`: the bound broken.
    TransferError(Reason reason, std::string subject, const std::string& detail,
                  std::int64_t limit = 0)
        : std::runtime_error(subject.empty() ? detail : subject + ": " + detail),
          reason_(reason),
          subject_(std::move(subject)),
          limit_(limit) {}

    Reason reason() const { return reason_; }
    const std::string& subject() const { return subject_; }
    std::int64_t limit() const { return limit_; }

private:
    Reason reason_;
    std::string subject_;
    std::int64_t limit_;
};

}  // namespace gantrel
