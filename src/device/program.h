#pragma once
// The PLC program and the hardware configuration on the device: one
// function per remote method with its reply checks, and the send loop that
// every upload (program dialog, developer panel, gantrelctl) runs.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel::device {

// plcupload: stores one file, its gzip stream moved into the call's
// arguments (never copied). True when stored, false when the service refused
// it; any other reply is a ReplyError.
bool plcUpload(DeviceService& s, const std::string& name, std::string gzip);
// plcuploadclean: true when the program folder was emptied.
bool uploadClean(DeviceService& s);

enum class ArchiveKind { Zip, Tar };
// plcdownload: the program folder as one archive, with the Kestrix
// configuration when asked.
std::string plcDownload(DeviceService& s, ArchiveKind kind, bool withKestrix);
// get_kestrixrsc, get_procimg: the file's bytes.
std::string kestrixConfig(DeviceService& s);
std::string processImageDump(DeviceService& s);
// set_kestrixrsc: the configuration's bytes moved into the call. The
// service's answer: 0 stored (and reset when asked), above 0 stored but the
// reset failed, below 0 not stored.
std::int64_t sendKestrixConfig(DeviceService& s, std::string data, bool resetDriver);
// resetpandrel: true only for the integer 0.
bool resetDriver(DeviceService& s);

// One file of an upload: its name on the device and its size on disk.
struct FileToSend {
    std::string name;
    std::uint64_t size = 0;
};

struct SendProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::string current;  // the file being sent; empty once all are
};

struct SendOutcome {
    enum class End {
        Done,        // every file stored
        Refused,     // the service answered false for files[sent]
        CallFailed,  // plcupload for files[sent] failed or its reply was wrong
        ReadFailed,  // files[sent] could not be read; nothing sent for it
        Cancelled,   // stopped before files[sent], or while it was on its way
    };
    End end = End::Done;
    // files[0 .. sent) were stored.
    std::size_t sent = 0;
    // For Cancelled: files[sent] was on its way and was cut off; the service
    // did not confirm it.
    bool interrupted = false;
    // One line for standard error; empty when Done.
    std::string why;
    // What the reader threw, for ReadFailed.
    std::exception_ptr readError;
};

// Sends `files` in order with plcupload, each read by `read(i)` (its gzip
// stream) only when its turn comes, so one file at a time is in memory.
// `cancel` is looked at before each file; a Cancel while a file is on its
// way also interrupts the call (DeviceService::interrupt). `progress` is
// called before each file and after the last, on the calling thread. Stops
// at the first file that is not stored.
SendOutcome sendFiles(DeviceService& s, const std::vector<FileToSend>& files,
                      const std::function<std::string(std::size_t)>& read,
                      const std::function<void(const SendProgress&)>& progress = {},
                      const std::atomic<bool>* cancel = nullptr);

}  // namespace gantrel::device
