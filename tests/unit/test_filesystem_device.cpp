// The "File IO" device's commands on a request made by hand: where the
// truncate and append modes leave the file and the request.

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "booted-fixture.hpp"

#include "file-req.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"

namespace {

class File_Device : public Booted {
  protected:
    std::string dir;
    OXLSER *req = nullptr;

    void SetUp() override {
        Booted::SetUp();
        std::vector<char> buf = {'/', 't', 'm', 'p', '/', 'o', 'x', 'l', '-', 'd', 'e', 'v',
                                 '-', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
        ASSERT_TRUE(mkdtemp(buf.data()) != nullptr);
        dir = buf.data();
        req = OS_Make_Devreq(&Dev_File);
    }

    void TearDown() override {
        if (req != nullptr)
            Free_Unmanaged_Series(req);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        Booted::TearDown();
    }

    devreq_file *File() { return ReqFile(req); }

    // Runs the command; "" when it completed, else the error's description.
    std::string Command(int32_t command) {
        OXLCTX *e = Trap_Callable([&] { OS_Do_Device_Sync(req, command); });
        return e ? Describe(e) : "";
    }

    std::string Write(const std::string &bytes) {
        File()->devreq.common.data = reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.data()));
        File()->devreq.length = bytes.size();
        return Command(XDC_WRITE);
    }

    void Put(const std::string &name, const std::string &content) {
        FILE *fp = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_TRUE(fp != nullptr);
        fwrite(content.data(), 1, content.size(), fp);
        fclose(fp);
    }

    std::string Contents(const std::string &name = "f.txt") {
        std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "rb");
        if (fp == nullptr)
            return "<missing>";
        std::string s;
        char b[256];
        size_t n;
        while ((n = fread(b, 1, sizeof b, fp)) > 0)
            s.append(b, n);
        fclose(fp);
        return s;
    }
};

}  // namespace


// A CLEAR-style write (truncate at the index, nothing written) cuts the
// file once; a later write at the head then changes bytes in place instead
// of cutting the file again.
TEST_F(File_Device, TruncateCutsOnceThenWritesInPlace)
{
    OXLVAL *path = Value("to file! {" + dir + "/f.txt}");
    ASSERT_TRUE(path != nullptr);
    File()->path = path;
    File()->devreq.modes = XFM_READ | XFM_WRITE | XFM_SEEK | XFM_NEW;
    ASSERT_EQ(Command(XDC_OPEN), "");

    ASSERT_EQ(Write("0123456789"), "");
    EXPECT_EQ(File()->size, 10);
    EXPECT_EQ(File()->index, 0);  // a write does not move the index

    File()->index = 4;
    File()->devreq.modes |= XFM_TRUNCATE | XFM_RESEEK;
    ASSERT_EQ(Write(""), "");
    EXPECT_EQ(Contents(), "0123");
    EXPECT_EQ(File()->size, 4);
    EXPECT_EQ(File()->devreq.modes & (XFM_TRUNCATE | XFM_RESEEK), 0u);

    File()->index = 0;
    File()->devreq.modes |= XFM_RESEEK;
    ASSERT_EQ(Write("AB"), "");
    EXPECT_EQ(Contents(), "AB23");
    EXPECT_EQ(File()->size, 4);

    // Appending goes to the end whatever the index, once.
    File()->index = 1;
    File()->devreq.modes |= XFM_APPEND;
    ASSERT_EQ(Write("yz"), "");
    EXPECT_EQ(Contents(), "AB23yz");
    EXPECT_EQ(File()->index, 4);  // where the appended bytes start
    EXPECT_EQ(File()->devreq.modes & XFM_APPEND, 0u);

    // Text holding a CR is refused whole.
    File()->devreq.modes |= XFM_TEXT;
    EXPECT_EQ(Write("ok\rno"), "Internal/illegal-cr");
    EXPECT_EQ(Contents(), "AB23yz");
    File()->devreq.modes &= ~XFM_TEXT;

    // A read from the index takes what is left, and moves the index.
    std::vector<uint8_t> buf(16);
    File()->index = 2;
    File()->devreq.modes |= XFM_RESEEK;
    File()->devreq.common.data = buf.data();
    File()->devreq.length = buf.size();
    ASSERT_EQ(Command(XDC_READ), "");
    EXPECT_EQ(File()->devreq.actual, 4u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "23yz");
    EXPECT_EQ(File()->index, 6);

    ASSERT_EQ(Command(XDC_CLOSE), "");
    EXPECT_FALSE(Req_Has_Fd(&File()->devreq));
}

TEST_F(File_Device, RenameOntoAnExistingFileFailsWithTheSystemError)
{
    OXLVAL *from = Value("to file! {" + dir + "/f.txt}");
    OXLVAL *to = Value("to file! {" + dir + "/g.txt}");
    ASSERT_TRUE(from != nullptr and to != nullptr);
    Put("g.txt", "taken");

    File()->path = from;
    File()->devreq.modes = XFM_WRITE;
    ASSERT_EQ(Command(XDC_CREATE), "");
    ASSERT_EQ(Command(XDC_CLOSE), "");

    File()->devreq.common.any = to;
    EXPECT_EQ(Command(XDC_RENAME), "_/_ File exists");
    EXPECT_EQ(Contents(), "");
    EXPECT_EQ(Contents("g.txt"), "taken");
}

// A file's date carries the zone that was in effect at the file's time, not
// the zone of today: one summer and one winter time under a zone with
// daylight saving.
TEST_F(File_Device, FileDateHasTheZoneOfItsOwnTime)
{
    const char *old_tz = getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();

    Put("f.txt", "x");
    OXLVAL *path = Value("to file! {" + dir + "/f.txt}");
    ASSERT_TRUE(path != nullptr);
    File()->path = path;

    struct Case { time_t sec; long nsec; const char *date; };
    const Case cases[] = {
        {1593604800, 250000000, "1-Jul-2020/14:00:00.25+2:00"},  // 12:00 UTC
        {1577880000, 0, "1-Jan-2020/13:00+1:00"},
    };
    for (const Case &c : cases) {
        struct timespec times[2] = {{c.sec, c.nsec}, {c.sec, c.nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/f.txt").c_str(), times, 0), 0);
        ASSERT_EQ(Command(XDC_QUERY), "");
        EXPECT_EQ(File()->time_sec, c.sec);
        OXLVAL *date = nullptr;
        OXLCTX *e = Trap_Callable([&] { date = File_Time_To_Date(File()); });
        ASSERT_TRUE(e == nullptr) << Describe(e);
        EXPECT_EQ(Mold(date), c.date);
        QZ_oxlRelease(date);
    }

    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}


namespace {

// READ through the file port, with the Filesystem extension loaded.
class File_Read : public File_Device {
  protected:
    void SetUp() override {
        File_Device::SetUp();
        Value(
            "for-each collation builtin-extensions ["
            "    if find as text! gunzip first collation {Name: Filesystem} ["
            "        load-extension collation"
            "    ]"
            "]");
    }
};

}  // namespace

// The files of /proc report a size of 0 and still hold data: READ takes it
// all, and /PART a piece of it.
TEST_F(File_Read, ProcFileIsReadToItsEnd)
{
    EXPECT_EQ(Run("data: read/string %/proc/self/status"
                  "  reduce [(length of data) > 20  copy/part data 5]"),
              "[#[true] \"Name:\"]");
    EXPECT_EQ(Run("read/part %/proc/self/status 5"), "#{4E616D653A}");
    EXPECT_EQ(Run("p: open/read %/proc/self/status"
                  "  got: reduce [to text! copy/part p 3  to text! read/part p 2]"
                  "  close p  got"), "[\"Nam\" \"e:\"]");
}

// Writes the bytes into a named pipe once a reader has opened it (for at
// most ten seconds), then closes it: the end of the data for the reader.
static void Feed_Fifo(const std::string &fifo, const std::string &bytes)
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader gone is EPIPE

    int fd = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fd < 0 and std::chrono::steady_clock::now() < deadline) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO: no reader yet
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0)
        return;
    fcntl(fd, F_SETFL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// A named pipe has no size: READ takes what comes until the writer closes
// (more than one chunk of it here), READ/PART no more than asked for.
TEST_F(File_Read, FifoIsReadUntilItsWriterCloses)
{
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes(10000, ' ');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    Put("same.txt", bytes);

    std::thread writer(Feed_Fifo, fifo, bytes);
    EXPECT_EQ(Run("data: read %" + fifo + "  reduce [length of data  data = read %" + dir
                  + "/same.txt]"), "[10000 #[true]]");
    writer.join();

    std::thread short_writer(Feed_Fifo, fifo, std::string("0123456789"));
    EXPECT_EQ(Run("to text! read/part %" + fifo + " 4"), "\"0123\"");
    short_writer.join();
}
