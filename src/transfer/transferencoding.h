#pragma once
// A file as it travels to the device: its whole content in one gzip stream,
// sent as a byte-string value beside its name on the device.

#include <QByteArray>
#include <QString>
#include <string>

#include "transfer/transfererror.h"

namespace gantrel {

constexpr qint64 kMaxUploadFileSize = 1LL << 30;

// Reads a regular file whole (refusing non-regular files and files over
// maxSize, never opening FIFOs/devices) and gzips it (zlib, gzip wrapper).
// Throws TransferError (what() names the file, plain text) on any failure,
// including std::bad_alloc.
QByteArray gzipFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);
QByteArray gzipBytes(const QByteArray& data);

// As gzipFile, in a buffer that moves into a byte-string value without a
// copy: a large upload holds its content and its gzip stream only briefly
// together.
std::string gzipFileForUpload(const QString& path, qint64 maxSize = kMaxUploadFileSize);

// Reads a regular file whole, with the same refusals as gzipFile.
QByteArray readRegularFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);

// Checks what readRegularFile would refuse without reading the content:
// the file exists, is regular, can be opened for reading and is within
// maxSize. Throws TransferError.
void checkRegularFile(const QString& path, qint64 maxSize = kMaxUploadFileSize);

}  // namespace gantrel
