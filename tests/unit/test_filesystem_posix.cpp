// The POSIX layer of the filesystem extension, on its own: the path
// conversions, the transfer loops under short counts and interrupted
// calls, opening by modes, rename without replacement, directory listing
// and the growing buffers of the current directory.

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file-posix.hpp"
#include "file-req.hpp"

namespace {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class Temp_Dir {
  public:
    std::string path;
    Temp_Dir() {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/oxl-fs-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        path = buf.data();
    }
    ~Temp_Dir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << path;
    }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void Write_File(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string Read_File(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void Ignore_Signal(int) {}

// Installs a handler for SIGUSR1 without SA_RESTART, so that a blocked
// read or write it interrupts returns EINTR (or a short count).
struct Interrupting_Signal {
    struct sigaction old{};
    Interrupting_Signal() {
        struct sigaction sa{};
        sa.sa_handler = &Ignore_Signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGUSR1, &sa, &old);
    }
    ~Interrupting_Signal() { sigaction(SIGUSR1, &old, nullptr); }
};

}  // namespace


TEST(FilesystemPaths, FileToLocal)
{
    struct Case { const char *file; uint32_t flags; const char *cwd; const char *local; };
    const uint32_t F = LOCAL_PATH_FULL, N = LOCAL_PATH_NO_TAIL_SLASH, W = LOCAL_PATH_WILD;
    const Case cases[] = {
        {"/home/me/x", 0, "", "/home/me/x"},
        {"a//b", 0, "", "a/b"},
        {"//srv///share/", 0, "", "/srv/share/"},
        {"../z", 0, "", "../z"},
        {"a\\b:c", 0, "", "a\\b:c"},
        {"../z", F, "/x/y", "/x/z"},
        {"./a/", F, "/x/y", "/x/y/a/"},
        {"", F, "/x/y", "/x/y/"},
        {"", F, "/", "/"},
        {".", F, "/x/y", "/x/y/"},
        {"a/.", F, "/x/y", "/x/y/a/"},
        {"..", F, "/x/y", "/x/"},
        {"/c/..", F, "/x/y", "/"},
        {"/..", F, "/x/y", "/"},
        {"a/../../../../b", F, "/x/y", "/b"},
        {".hidden/..x/...", F, "/x/y", "/x/y/.hidden/..x/..."},
        {"/a/./b/../c", F, "/x/y", "/a/c"},
        {"a/./b", 0, "", "a/./b"},
        {"/a/b/", N, "", "/a/b"},
        {"/", N, "", "/"},
        {"", F | N, "/", "/"},
        {"sub/", F | N, "/x", "/x/sub"},
        {"/a/", W, "", "/a/*"},
        {"/a/", N | W, "", "/a*"},
    };
    for (const Case &c : cases) {
        std::string file = c.file;
        EXPECT_EQ(Local_Path_From_File(file.data(), file.size(), c.flags, c.cwd), c.local)
            << "file " << c.file << " flags " << c.flags << " cwd " << c.cwd;
    }
}

TEST(FilesystemPaths, LocalToFile)
{
    struct Case { const char *local; bool dir; const char *file; };
    const Case cases[] = {
        {"/home//me", false, "/home/me"},
        {"/home/me", true, "/home/me/"},
        {"/home/me/", true, "/home/me/"},
        {"sub", true, "sub/"},
        {"", true, "/"},
        {"", false, ""},
        {"a\\b", false, "a\\b"},
        {"C:x", false, "C:x"},
    };
    for (const Case &c : cases) {
        std::string local = c.local;
        EXPECT_EQ(File_Path_From_Local(local.data(), local.size(), c.dir), c.file)
            << "local " << c.local << " dir " << c.dir;
    }
}


// The writer sends a few bytes at a time and interrupts the reader in
// between: the read loop must go on after short counts and EINTR until it
// has all the bytes asked for, then stop at the end of the data.
TEST(FilesystemPosix, ReadLoopTakesShortCountsAndInterrupts)
{
    Interrupting_Signal sig;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);

    std::string sent;
    for (int i = 0; i < 40; ++i)
        sent += static_cast<char>('a' + i % 26);

    pthread_t reader = pthread_self();
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size(); at += 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pthread_kill(reader, SIGUSR1);  // usually lands in the blocked read
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            size_t n = std::min<size_t>(3, sent.size() - at);
            ASSERT_EQ(write(fds[1], sent.data() + at, n), static_cast<ssize_t>(n));
        }
        close(fds[1]);
    });

    std::vector<uint8_t> buf(100, 0);
    uint64_t actual = 99;
    int err = Posix_Read_All(fds[0], buf.data(), 30, &actual);
    EXPECT_EQ(err, 0) << strerror(err);
    EXPECT_EQ(actual, 30u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 30), sent.substr(0, 30));

    // More asked for than is left: the end of the data ends the loop.
    err = Posix_Read_All(fds[0], buf.data(), 100, &actual);
    writer.join();
    EXPECT_EQ(err, 0) << strerror(err);
    EXPECT_EQ(actual, 10u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 10), sent.substr(30));
    close(fds[0]);
}

// A write larger than the pipe can hold, interrupted while it waits for
// the slow reader: an interrupted pipe write returns a short count, and
// the loop must write the rest.
TEST(FilesystemPosix, WriteLoopTakesShortCountsAndInterrupts)
{
    Interrupting_Signal sig;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);

    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);

    pthread_t writer_thread = pthread_self();
    std::atomic<bool> reading{true};
    std::string got;
    std::thread reader([&] {
        char buf[8192];
        while (true) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            pthread_kill(writer_thread, SIGUSR1);
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        reading = false;
    });

    uint64_t actual = 0;
    int err = Posix_Write_All(
        fds[1], reinterpret_cast<const uint8_t *>(data.data()), data.size(), &actual);
    close(fds[1]);
    reader.join();
    EXPECT_EQ(err, 0) << strerror(err);
    EXPECT_EQ(actual, data.size());
    EXPECT_FALSE(reading);
    EXPECT_TRUE(got == data) << "received " << got.size() << " bytes";
    close(fds[0]);
}


TEST(FilesystemPosix, OpenByModes)
{
    Temp_Dir tmp;
    std::string f = tmp / "f.txt";
    Write_File(f, "hello");
    int fd;

    // Write alone empties the file; write with seek or read keeps it.
    ASSERT_EQ(Posix_Open_File(f.c_str(), XFM_WRITE | XFM_SEEK, &fd), 0);
    close(fd);
    EXPECT_EQ(Read_File(f), "hello");
    ASSERT_EQ(Posix_Open_File(f.c_str(), XFM_WRITE | XFM_READ, &fd), 0);
    close(fd);
    EXPECT_EQ(Read_File(f), "hello");
    ASSERT_EQ(Posix_Open_File(f.c_str(), XFM_WRITE | XFM_READ | XFM_NEW, &fd), 0);
    close(fd);
    EXPECT_EQ(Read_File(f), "");
    Write_File(f, "hello");
    ASSERT_EQ(Posix_Open_File(f.c_str(), XFM_WRITE, &fd), 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    EXPECT_EQ(Read_File(f), "");

    // Writing creates a missing file; reading needs it to exist.
    std::string g = tmp / "g.txt";
    EXPECT_EQ(Posix_Open_File(g.c_str(), XFM_READ, &fd), ENOENT);
    EXPECT_EQ(fd, -1);
    ASSERT_EQ(Posix_Open_File(g.c_str(), XFM_WRITE | XFM_SEEK, &fd), 0);
    close(fd);
    EXPECT_EQ(Read_File(g), "");

    // A created read-only file has no write permission.
    std::string r = tmp / "r.txt";
    ASSERT_EQ(Posix_Open_File(r.c_str(), XFM_WRITE | XFM_NEW | XFM_READONLY, &fd), 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(r.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // A directory is not a file, and an open needs an access mode.
    EXPECT_EQ(Posix_Open_File(tmp.path.c_str(), XFM_READ, &fd), EISDIR);
    EXPECT_EQ(Posix_Open_File(f.c_str(), 0, &fd), EINVAL);
}

// A file made unreadable is refused with EACCES.  Root reads any file, so
// under root the opens are tried in a child that has dropped to an
// unprivileged user.
TEST(FilesystemPosix, UnreadableFileIsRefused)
{
    Temp_Dir tmp;
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    std::string f = tmp / "secret.txt";
    Write_File(f, "x");
    ASSERT_EQ(chmod(f.c_str(), 0), 0);

    auto try_opens = [&]() -> int {
        int fd;
        if (Posix_Open_File(f.c_str(), XFM_READ, &fd) != EACCES)
            return 1;
        if (Posix_Open_File(f.c_str(), XFM_WRITE | XFM_SEEK, &fd) != EACCES)
            return 2;
        if (Posix_Open_File(f.c_str(), XFM_WRITE, &fd) != EACCES)  // would empty it
            return 3;
        return 0;
    };

    if (geteuid() != 0)
        EXPECT_EQ(try_opens(), 0);
    else {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(65534) != 0 or setuid(65534) != 0)
                _exit(10);
            _exit(try_opens());
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    ASSERT_EQ(chmod(f.c_str(), 0600), 0);
    EXPECT_EQ(Read_File(f), "x");  // nothing changed on disk
}


// Both the renameat2 path and the fallback used where it is missing.
TEST(FilesystemPosix, RenameNeverReplaces)
{
    using Rename = int (*)(const char *, const char *);
    for (Rename rename_no_replace : {&Posix_Rename_No_Replace, &Posix_Rename_Without_Renameat2}) {
        Temp_Dir tmp;
        std::string a = tmp / "a.txt", b = tmp / "b.txt", c = tmp / "c.txt";
        Write_File(a, "first");
        Write_File(b, "second");

        EXPECT_EQ(rename_no_replace(a.c_str(), b.c_str()), EEXIST);
        EXPECT_EQ(Read_File(a), "first");
        EXPECT_EQ(Read_File(b), "second");

        EXPECT_EQ(rename_no_replace(a.c_str(), c.c_str()), 0);
        EXPECT_EQ(Read_File(a), "<missing>");
        EXPECT_EQ(Read_File(c), "first");

        // Directories: onto an existing one fails, onto a free name moves it.
        std::string d1 = tmp / "d1", d2 = tmp / "d2", d3 = tmp / "d3";
        ASSERT_EQ(mkdir(d1.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(d2.c_str(), 0777), 0);
        Write_File(d1 + "/inside", "x");
        EXPECT_EQ(rename_no_replace(d1.c_str(), d2.c_str()), EEXIST);
        EXPECT_EQ(Read_File(d1 + "/inside"), "x");
        EXPECT_EQ(rename_no_replace(d1.c_str(), d3.c_str()), 0);
        EXPECT_EQ(Read_File(d3 + "/inside"), "x");

        EXPECT_EQ(rename_no_replace((tmp / "missing").c_str(), (tmp / "m2").c_str()), ENOENT);
    }
}


TEST(FilesystemPosix, ListingSkipsDotsAndTellsDirectories)
{
    Temp_Dir tmp;
    Write_File(tmp / "a.txt", "1");
    Write_File(tmp / ".hidden", "2");
    ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0777), 0);
    ASSERT_EQ(symlink("sub", (tmp / "link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);

    DIR *dir = opendir(tmp.path.c_str());
    ASSERT_TRUE(dir != nullptr);
    std::map<std::string, bool> seen;
    while (true) {
        std::string name;
        bool is_dir = false, done = false;
        ASSERT_EQ(Posix_Next_Dir_Entry(dir, &name, &is_dir, &done), 0);
        if (done)
            break;
        EXPECT_EQ(seen.count(name), 0u) << name;
        seen[name] = is_dir;
    }
    closedir(dir);

    std::map<std::string, bool> expected = {
        {"a.txt", false}, {".hidden", false}, {"sub", true},
        {"link-to-sub", true}, {"dangling", false},
    };
    EXPECT_EQ(seen, expected);
}


TEST(FilesystemPosix, CurrentDirectoryLongerThanTheFirstBuffer)
{
    Temp_Dir tmp;
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old) != nullptr);

    std::string deep = tmp.path;
    std::string segment(60, 'd');
    for (int i = 0; i < 6; ++i) {  // well past 256 bytes
        deep += "/" + segment;
        ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    std::string cwd;
    int err = Posix_Current_Dir(&cwd);
    char real[8192];
    bool have_real = getcwd(real, sizeof real) != nullptr;
    ASSERT_EQ(chdir(old), 0);

    EXPECT_EQ(err, 0);
    ASSERT_TRUE(have_real);
    EXPECT_EQ(cwd, real);
    EXPECT_GT(cwd.size(), 360u);
}

TEST(FilesystemPosix, CurrentExecutable)
{
    std::string exe;
    ASSERT_EQ(Posix_Current_Exec(&exe), 0);
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_NE(exe.find("oxl-unit-tests"), std::string::npos) << exe;
    struct stat a, b;
    ASSERT_EQ(stat(exe.c_str(), &a), 0);
    ASSERT_EQ(stat("/proc/self/exe", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
}
