// The request of the "File IO" device: the common request record followed
// by the file's own fields.  File and directory ports use it.

#pragma once

#include <cstdint>

#include "oxl-device.hpp"

// Mode bits (`modes` of a file request).
constexpr uint32_t XFM_READ = 0x1;        // read access
constexpr uint32_t XFM_WRITE = 0x2;       // write access
constexpr uint32_t XFM_APPEND = 0x4;      // before the next write, go to the end
constexpr uint32_t XFM_SEEK = 0x8;        // random access: transfers start at index
constexpr uint32_t XFM_NEW = 0x10;        // create the file, or empty it
constexpr uint32_t XFM_READONLY = 0x20;   // a created file is read-only
constexpr uint32_t XFM_TRUNCATE = 0x40;   // the next write cuts the file at index
constexpr uint32_t XFM_RESEEK = 0x80;     // index changed: move there first
constexpr uint32_t XFM_DIR = 0x100;       // the path is a directory
constexpr uint32_t XFM_TEXT = 0x200;      // the data written is UTF-8 text

struct devreq_file {
    oxlan_devreq devreq;
    OXLVAL *path;          // FILE! cell worked on (entry requests: an API handle)
    int64_t size;          // file size in bytes
    int64_t index;         // byte position, 0-based; -1 is the end of the file
    int64_t time_sec;      // last modification, seconds since 1970 UTC
    int64_t time_nsec;     // and its nanoseconds
};
static_assert(offsetof(devreq_file, devreq) == 0);

inline devreq_file *ReqFile(OXLSER *req) {
    return reinterpret_cast<devreq_file *>(Req(req));
}

// The "File IO" device (file-posix.cpp); get-file-actor-handle registers it.
extern OXLDEV Dev_File;
