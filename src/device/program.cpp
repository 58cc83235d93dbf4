/*
 * Wraps the program and configuration remote methods and runs the upload loop. Large byte payloads
 * are moved into the parameter list rather than copied. sendFiles reads each file, checks for a
 * cancel, and then uploads it. It tracks the totals in SendProgress and records in SendOutcome how
 * and where it stopped.
 */
#include "device/program.h"

namespace gantrel::device {

bool plcUpload(DeviceService& s, const std::string& name, std::string gzip) {
    // Built in place: a braced list would copy the gzip stream.
    ValueList params;
    params.reserve(2);
    params.emplace_back(Value::bytes(std::move(gzip)));
    params.emplace_back(name);
    return s.call("plcupload", params).asBool();
}

bool uploadClean(DeviceService& s) { return s.call("plcuploadclean").asBool(); }

std::string plcDownload(DeviceService& s, ArchiveKind kind, bool withKestrix) {
    Value reply = s.call("plcdownload",
                         {Value(kind == ArchiveKind::Zip ? "zip" : "tar"), Value(withKestrix)});
    return reply.takeBytes();
}

std::string kestrixConfig(DeviceService& s) { return s.call("get_kestrixrsc").takeBytes(); }

std::string processImageDump(DeviceService& s) { return s.call("get_procimg").takeBytes(); }

std::int64_t sendKestrixConfig(DeviceService& s, std::string data, bool resetDriver) {
    ValueList params;
    params.reserve(2);
    params.emplace_back(Value::bytes(std::move(data)));
    params.emplace_back(resetDriver);
    return s.call("set_kestrixrsc", params).asInt();
}

bool resetDriver(DeviceService& s) {
    const Value reply = s.call("resetpandrel");
    return reply.isInt() && reply.asInt() == 0;
}

SendOutcome sendFiles(DeviceService& s, const std::vector<FileToSend>& files,
                      const std::function<std::string(std::size_t)>& read,
                      const std::function<void(const SendProgress&)>& progress,
                      const std::atomic<bool>* cancel) {
    using End = SendOutcome::End;
    SendProgress at;
    at.filesTotal = files.size();
    // The byte total comes from the sizes given, not from what read() returns, so progress follows
    // the sizes on disk.
    for (const FileToSend& f : files) at.bytesTotal += f.size;
    // A null cancel pointer means the loop is never cancelled.
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    SendOutcome out;
    // Every early exit returns out with its end and reason; sent still counts the files stored
    // before the one that stopped the loop.
    auto stop = [&](End end, std::string why) {
        out.end = end;
        out.why = std::move(why);
        return out;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        at.current = files[i].name;
        // Reported before the cancel check, so the file named in the last progress is the one the
        // loop stopped at.
        if (progress) progress(at);
        if (cancelled()) return stop(End::Cancelled, "cancelled before " + files[i].name);
        std::string gzip;
        try {
            gzip = read(i);
        } catch (const std::exception& e) {
            // A reader that throws while cancel is set is reported as Cancelled rather than
            // ReadFailed.
            if (cancelled()) return stop(End::Cancelled, "cancelled while reading " + files[i].name);
            // Kept so that the caller can rethrow the reader's own exception.
            out.readError = std::current_exception();
            return stop(End::ReadFailed, e.what());
        }
        // Reading a large file takes a while: a Cancel meanwhile is heard
        // before the call.
        if (cancelled()) return stop(End::Cancelled, "cancelled before " + files[i].name);
        bool stored = false;
        try {
            stored = plcUpload(s, files[i].name, std::move(gzip));
        } catch (const std::exception& e) {
            // A call that fails while cancel is set is taken as cut off, and interrupted marks
            // that the service never confirmed this file.
            if (cancelled()) {
                out.interrupted = true;
                return stop(End::Cancelled, files[i].name + ": " + e.what());
            }
            return stop(End::CallFailed, files[i].name + ": " + e.what());
        }
        if (!stored) return stop(End::Refused, files[i].name + ": refused by the service");
        // Updated only after a true reply: failing on the third file leaves sent at 2.
        out.sent = i + 1;
        at.filesDone = i + 1;
        at.bytesDone += files[i].size;
    }
    // The final report, reached only when every file was stored, has current empty and the done
    // counts equal to the totals.
    at.current.clear();
    if (progress) progress(at);
    return out;
}

}  // namespace gantrel::device
