// The "File IO" device on POSIX systems: the commands of the file and
// directory ports, over open/read/write/lseek/fstat and the directory
// stream calls.  Every command completes at once; a failure of the system
// is raised as the system's error (oxlError_OS of errno), which the device
// layer hands back to the port actor.
//
// The first half is the plain POSIX layer (file-posix.hpp): it knows
// nothing of interpreter values.  The second half reads and fills file
// requests (file-req.hpp).

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "file-posix.hpp"
#include "file-req.hpp"

#include "sys-ext-collate.hpp"
#include "sys-trap.hpp"
#include "datatypes/sys-error.hpp"
#include "datatypes/sys-string.hpp"
#include "datatypes/sys-value.hpp"


//=//// THE POSIX LAYER ///////////////////////////////////////////////////=//

int Posix_Open_File(const char *local, uint32_t modes, int *fd_out)
{
    *fd_out = -1;

    int flags = O_CLOEXEC;
    if (modes & (XFM_WRITE | XFM_APPEND)) {
        flags |= (modes & XFM_READ) ? O_RDWR : O_WRONLY;
        flags |= O_CREAT;
        if ((modes & XFM_NEW) or not (modes & (XFM_READ | XFM_APPEND | XFM_SEEK)))
            flags |= O_TRUNC;
    }
    else if (modes & XFM_READ)
        flags |= O_RDONLY;
    else
        return EINVAL;

    mode_t permissions = (modes & XFM_READONLY) ? 0444 : 0666;  // less the umask

    int fd;
    do {
        fd = open(local, flags, permissions);
    } while (fd < 0 and errno == EINTR);
    if (fd < 0)
        return errno;

    // Read-only opens of a directory succeed on POSIX; a file is expected.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return err;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return EISDIR;
    }

    *fd_out = fd;
    return 0;
}


int Posix_Read_All(int fd, uint8_t *buf, uint64_t length, uint64_t *actual)
{
    *actual = 0;
    while (*actual < length) {
        ssize_t n = read(fd, buf + *actual, length - *actual);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;  // end of the data
        *actual += static_cast<uint64_t>(n);
    }
    return 0;
}


int Posix_Write_All(int fd, const uint8_t *buf, uint64_t length, uint64_t *actual)
{
    *actual = 0;
    while (*actual < length) {
        ssize_t n = write(fd, buf + *actual, length - *actual);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;  // no progress is possible
        *actual += static_cast<uint64_t>(n);
    }
    return 0;
}


int Posix_Rename_No_Replace(const char *from, const char *to)
{
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != ENOSYS and errno != EINVAL)
        return errno;
#endif
    return Posix_Rename_Without_Renameat2(from, to);
}


int Posix_Rename_Without_Renameat2(const char *from, const char *to)
{
    struct stat st;
    if (lstat(from, &st) != 0)
        return errno;
    if (not S_ISDIR(st.st_mode)) {
        if (link(from, to) != 0)
            return errno;  // EEXIST when the new name is taken
        if (unlink(from) != 0) {
            int err = errno;
            unlink(to);
            return err;
        }
        return 0;
    }
    struct stat target;
    if (lstat(to, &target) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (rename(from, to) != 0)
        return errno;
    return 0;
}


int Posix_Current_Dir(std::string *out)
{
    std::string buf(256, '\0');
    while (true) {
        if (getcwd(buf.data(), buf.size()) != nullptr) {
            buf.resize(strlen(buf.c_str()));
            *out = std::move(buf);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
        if (buf.size() >= (size_t{1} << 24))
            return ENAMETOOLONG;
        buf.resize(buf.size() * 2);
    }
}


int Posix_Current_Exec(std::string *out)
{
    std::string buf(256, '\0');
    while (true) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) < buf.size()) {  // not cut off by the buffer
            buf.resize(static_cast<size_t>(n));
            *out = std::move(buf);
            return 0;
        }
        if (buf.size() >= (size_t{1} << 24))
            return ENAMETOOLONG;
        buf.resize(buf.size() * 2);
    }
}


int Posix_Next_Dir_Entry(DIR *dir, std::string *name, bool *is_dir, bool *done)
{
    *done = false;
    while (true) {
        errno = 0;
        struct dirent *e = readdir(dir);
        if (e == nullptr) {
            if (errno != 0)
                return errno;
            *done = true;
            return 0;
        }
        const char *n = e->d_name;
        if (n[0] == '.' and (n[1] == '\0' or (n[1] == '.' and n[2] == '\0')))
            continue;

        bool directory = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN or e->d_type == DT_LNK) {
            struct stat st;
            if (fstatat(dirfd(dir), n, &st, 0) == 0)
                directory = S_ISDIR(st.st_mode);
            else if (e->d_type == DT_UNKNOWN)
                return errno;
            // else: a dangling link is listed as a file
        }
        *name = n;
        *is_dir = directory;
        return 0;
    }
}


//=//// THE DEVICE ////////////////////////////////////////////////////////=//

namespace {

// `state` bit of a request whose handle is a directory stream.
constexpr uint16_t FILE_STATE_DIR_STREAM = 0x1;

[[noreturn]] void Fail_Errno(int err)
{
    OXLVAL *error = oxlError_OS(err);  // the running frame releases the handle
    fail(VAL_CONTEXT(error));
}

std::string Local_Of(const OXLVAL *path, uint32_t flags)
{
    if (path == nullptr or CELL_KIND(path) != OXL_FILE)
        fail("File IO request has no FILE! path");
    return Local_Path_Of_File(path, flags);
}

void Store_Stat(devreq_file *file, const struct stat &st)
{
    file->size = st.st_size;
    file->time_sec = st.st_mtim.tv_sec;
    file->time_nsec = st.st_mtim.tv_nsec;
}

void Refresh_Size(devreq_file *file, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        Fail_Errno(errno);
    Store_Stat(file, st);
}

// Moves the descriptor to the index (never negative); stores where it went.
void Seek_File_Index(devreq_file *file)
{
    off_t at = lseek(Req_Fd(&file->devreq), file->index < 0 ? 0 : file->index, SEEK_SET);
    if (at < 0)
        Fail_Errno(errno);
    file->index = at;
}

int Open_File(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    oxlan_devreq *r = &file->devreq;
    if (not (r->modes & (XFM_READ | XFM_WRITE | XFM_APPEND)))
        fail("No access modes provided to Open_File()");

    std::string local = Local_Of(file->path, LOCAL_PATH_FULL);
    int fd;
    if (int err = Posix_Open_File(local.c_str(), r->modes, &fd))
        Fail_Errno(err);

    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        Fail_Errno(err);
    }
    Store_Stat(file, st);
    Set_Req_Fd(r, fd);
    r->state &= ~FILE_STATE_DIR_STREAM;
    r->modes &= ~XFM_DIR;  // what was opened is a file
    // The files of /proc are regular files of size 0 that hold data: a
    // size of 0 is taken as no size (an empty file then reads as empty).
    if (S_ISREG(st.st_mode) and st.st_size != 0)
        r->modes &= ~XFM_UNSIZED;
    else
        r->modes |= XFM_UNSIZED;
    return DR_DONE;
}

int Close_File_Command(OXLSER *req)
{
    oxlan_devreq *r = Req(req);
    if (r->state & FILE_STATE_DIR_STREAM) {
        DIR *dir = static_cast<DIR *>(r->requestee.handle);
        r->requestee.handle = nullptr;
        r->state &= ~FILE_STATE_DIR_STREAM;
        if (dir != nullptr and closedir(dir) != 0)
            Fail_Errno(errno);
        return DR_DONE;
    }
    if (Req_Has_Fd(r)) {
        int fd = Req_Fd(r);
        r->requestee.fd_plus_1 = 0;
        if (close(fd) != 0 and errno != EINTR)  // after EINTR the descriptor is gone
            Fail_Errno(errno);
    }
    return DR_DONE;
}

// One entry of a directory per call, into the entry request; XRF_DONE on
// the directory request when none is left (the stream is closed then, so
// the next listing starts afresh).
int Read_Directory_Entry(devreq_file *dir, devreq_file *entry)
{
    oxlan_devreq *r = &dir->devreq;
    if (not (r->state & FILE_STATE_DIR_STREAM)) {
        std::string local = Local_Of(dir->path, LOCAL_PATH_FULL);
        DIR *stream = opendir(local.c_str());
        if (stream == nullptr)
            Fail_Errno(errno);
        r->requestee.handle = stream;
        r->state |= FILE_STATE_DIR_STREAM;
        r->flags &= ~XRF_DONE;
    }

    DIR *stream = static_cast<DIR *>(r->requestee.handle);
    std::string name;
    bool is_dir;
    bool done;
    int err = Posix_Next_Dir_Entry(stream, &name, &is_dir, &done);
    if (err != 0 or done) {
        closedir(stream);
        r->requestee.handle = nullptr;
        r->state &= ~FILE_STATE_DIR_STREAM;
        if (err != 0)
            Fail_Errno(err);
        r->flags |= XRF_DONE;
        return DR_DONE;
    }

    // A name that cannot become a FILE! fails the listing: close first.
    struct Close_On_Failure {
        oxlan_devreq *r;
        ~Close_On_Failure() {
            if (r != nullptr) {
                closedir(static_cast<DIR *>(r->requestee.handle));
                r->requestee.handle = nullptr;
                r->state &= ~FILE_STATE_DIR_STREAM;
            }
        }
    } guard{r};
    entry->devreq.modes = is_dir ? XFM_DIR : 0;
    entry->path = Make_File_From_Local(name.data(), name.size(), is_dir);
    guard.r = nullptr;
    entry->size = 0;  // a listing gives names and kinds; QUERY gives sizes
    return DR_DONE;
}

int Read_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    oxlan_devreq *r = &file->devreq;
    if (r->modes & XFM_DIR)
        return Read_Directory_Entry(file, static_cast<devreq_file *>(r->common.any));

    if (not Req_Has_Fd(r))
        fail("File IO read of a file that is not open");
    if (r->modes & (XFM_SEEK | XFM_RESEEK)) {
        r->modes &= ~XFM_RESEEK;
        Seek_File_Index(file);
    }
    uint64_t actual;
    int err = Posix_Read_All(Req_Fd(r), r->common.data, r->length, &actual);
    r->actual = actual;
    file->index += static_cast<int64_t>(actual);
    if (err != 0)
        Fail_Errno(err);
    return DR_DONE;
}

int Write_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    oxlan_devreq *r = &file->devreq;
    if (not Req_Has_Fd(r))
        fail("File IO write of a file that is not open");
    int fd = Req_Fd(r);

    if (r->modes & XFM_APPEND) {
        r->modes &= ~XFM_APPEND;
        off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0)
            Fail_Errno(errno);
        file->index = end;
        r->modes &= ~XFM_RESEEK;  // the descriptor is where the data goes
    }
    else if (r->modes & (XFM_SEEK | XFM_TRUNCATE | XFM_RESEEK)) {
        r->modes &= ~XFM_RESEEK;
        Seek_File_Index(file);
    }
    if (r->modes & XFM_TRUNCATE) {
        r->modes &= ~XFM_TRUNCATE;  // this write cuts the file, later ones do not
        if (ftruncate(fd, file->index) != 0)
            Fail_Errno(errno);
    }

    r->actual = 0;
    if ((r->modes & XFM_TEXT) and r->length != 0) {
        const uint8_t *cr = static_cast<const uint8_t *>(memchr(r->common.data, '\r', r->length));
        if (cr != nullptr)
            fail(Error_Illegal_Cr(cr, r->common.data));
    }
    if (r->length != 0) {
        uint64_t actual;
        int err = Posix_Write_All(fd, r->common.data, r->length, &actual);
        r->actual = actual;
        if (err != 0)
            Fail_Errno(err);
    }

    Refresh_Size(file, fd);  // the index does not move
    return DR_DONE;
}

int Query_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    std::string local = Local_Of(file->path, LOCAL_PATH_FULL);
    struct stat st;
    if (stat(local.c_str(), &st) != 0)
        Fail_Errno(errno);
    if (S_ISDIR(st.st_mode))
        file->devreq.modes |= XFM_DIR;
    else
        file->devreq.modes &= ~XFM_DIR;
    Store_Stat(file, st);
    return DR_DONE;
}

int Create_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    if (not (file->devreq.modes & XFM_DIR))
        return Open_File(req);  // the file stays open in the request

    std::string local = Local_Of(file->path, LOCAL_PATH_FULL | LOCAL_PATH_NO_TAIL_SLASH);
    if (mkdir(local.c_str(), 0777) != 0)
        Fail_Errno(errno);
    return DR_DONE;
}

int Delete_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    std::string local = Local_Of(file->path, LOCAL_PATH_FULL);
    int rc = (file->devreq.modes & XFM_DIR) ? rmdir(local.c_str()) : unlink(local.c_str());
    if (rc != 0)
        Fail_Errno(errno);
    return DR_DONE;
}

int Rename_File_Command(OXLSER *req)
{
    devreq_file *file = ReqFile(req);
    const OXLVAL *to = static_cast<const OXLVAL *>(file->devreq.common.any);
    if (to == nullptr or CELL_KIND(to) != OXL_FILE)
        fail("RENAME of a file needs a FILE! as the new name");
    std::string from_local = Local_Of(file->path, LOCAL_PATH_FULL | LOCAL_PATH_NO_TAIL_SLASH);
    std::string to_local = Local_Of(to, LOCAL_PATH_FULL | LOCAL_PATH_NO_TAIL_SLASH);
    if (int err = Posix_Rename_No_Replace(from_local.c_str(), to_local.c_str()))
        Fail_Errno(err);
    return DR_DONE;
}

OXLDEVCMD File_Commands[XDC_MAX] = {
    nullptr,               // XDC_INIT
    nullptr,               // XDC_QUIT
    &Open_File,            // XDC_OPEN
    &Close_File_Command,   // XDC_CLOSE
    &Read_File_Command,    // XDC_READ
    &Write_File_Command,   // XDC_WRITE
    nullptr,               // XDC_CONNECT
    &Query_File_Command,   // XDC_QUERY
    &Create_File_Command,  // XDC_CREATE
    &Delete_File_Command,  // XDC_DELETE
    &Rename_File_Command,  // XDC_RENAME
    nullptr,               // XDC_LOOKUP
};

}  // namespace


OXLDEV Dev_File = {
    "File IO", 1, File_Commands, XDC_MAX, sizeof(devreq_file), nullptr, 0, nullptr
};


void File_Close_Quietly(devreq_file *file)
{
    oxlan_devreq *r = &file->devreq;
    if (r->state & FILE_STATE_DIR_STREAM) {
        if (r->requestee.handle != nullptr)
            closedir(static_cast<DIR *>(r->requestee.handle));
        r->requestee.handle = nullptr;
        r->state &= ~FILE_STATE_DIR_STREAM;
    }
    else if (Req_Has_Fd(r)) {
        close(Req_Fd(r));
        r->requestee.fd_plus_1 = 0;
    }
}


OXLVAL *File_Time_To_Date(const devreq_file *file)
{
    time_t seconds = static_cast<time_t>(file->time_sec);
    struct tm utc;
    struct tm local;
    if (gmtime_r(&seconds, &utc) == nullptr or localtime_r(&seconds, &local) == nullptr)
        fail("the file's time is outside the calendar");

    int64_t day_seconds = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    if (day_seconds >= 86400)  // a leap second given as :60
        day_seconds = 86399;

    return oxlValue(
        "ensure date! make-date-ymdsnz",
        oxlR(oxlInteger(int64_t{utc.tm_year} + 1900)),
        oxlR(oxlInteger(int64_t{utc.tm_mon} + 1)),
        oxlR(oxlInteger(utc.tm_mday)),
        oxlR(oxlInteger(day_seconds)),
        oxlR(oxlInteger(file->time_nsec)),
        oxlR(oxlInteger(local.tm_gmtoff / 60)),
        oxlEND);
}
