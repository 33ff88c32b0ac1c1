// The standard I/O device: reads of standard input (a pipe put on
// descriptor 0 for each test) that a halt interrupts, the chunks output is
// cut into, and the registration that loading the extension does.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "booted-fixture.hpp"
#include "sys-eval.hpp"
#include "sys-node.hpp"
#include "sys-port.hpp"
#include "sys-stdio.hpp"
#include "datatypes/sys-series.hpp"


namespace {

// Loads the StdIO extension from its built-in collation, found by the name
// in its module script's header; true when it made the console port.
const char *const Load_Stdio =
    "for-each c builtin-extensions ["
    "    if find to text! gunzip first c {Name: StdIO} [load-extension c]"
    "]"
    "  port? system/ports/input";

class Stdio_Device : public Booted {
  protected:
    int saved_stdin = -1;
    int pipe_w = -1;  // what the tests write: standard input's other end

    void SetUp() override {
        Booted::SetUp();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        saved_stdin = dup(STDIN_FILENO);
        ASSERT_GE(saved_stdin, 0);
        ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
        close(fds[0]);
        pipe_w = fds[1];

        OS_Register_Device(&Dev_StdIO);
        OXLSER *req = OS_Make_Devreq(&Dev_StdIO);
        OS_Do_Device_Sync(req, XDC_OPEN);
        Free_Unmanaged_Series(req);
        ASSERT_EQ(Std_Inp, STDIN_FILENO);
    }

    void TearDown() override {
        Close_Writer();
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        Eval_Signals.fetch_and(~SIG_HALT);  // a halt a failed test left
        OS_Drain_Halt_Wakeup();
        Booted::TearDown();
    }

    void Close_Writer() {
        if (pipe_w != -1)
            close(pipe_w);
        pipe_w = -1;
    }

    void Write_Input(const std::string &bytes) {
        ASSERT_EQ(write(pipe_w, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    struct Read_Result {
        std::string bytes;
        bool halted;
    };

    // One read command of the device, as the console port's READ runs it.
    Read_Result Read_Once() {
        OXLVAL *buffer = Value("make binary! 40000");
        EXPECT_TRUE(buffer != nullptr);
        if (buffer == nullptr)
            return {"", false};
        OXLSER *req_series = OS_Make_Devreq(&Dev_StdIO);
        oxlan_devreq *req = Req(req_series);
        req->common.binary = buffer;
        req->length = STDIO_READ_SIZE;
        OS_Do_Device_Sync(req_series, XDC_READ);
        Read_Result r{
            std::string(reinterpret_cast<const char *>(Cell_Binary_At(buffer)),
                        VAL_LEN_AT(buffer)),
            (req->state & STDIO_STATE_HALTED) != 0
        };
        EXPECT_EQ(req->actual, r.bytes.size());
        Free_Unmanaged_Series(req_series);
        return r;
    }
};

// Runs `act` after `ms` milliseconds on a thread of its own.  Should the
// read under test not return within five seconds more, the thread writes a
// byte to standard input (`pipe_w`, still open: the test's fixture closes
// it after this object is gone), so that the test fails instead of hanging.
class Later {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t;
  public:
    template<class F>
    Later(int ms, F act, int pipe_w)
        : t([this, ms, act, pipe_w] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              act();
              std::unique_lock<std::mutex> lock(m);
              if (not cv.wait_for(lock, std::chrono::seconds(5), [this] { return done; }))
                  (void)!write(pipe_w, "!", 1);
          }) {}
    ~Later() {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        t.join();
    }
};

TEST_F(Stdio_Device, ReadGivesWhatThePipeHoldsThenTheEnd)
{
    Write_Input("ab\ncd");
    Close_Writer();
    Read_Result first = Read_Once();
    EXPECT_EQ(first.bytes, "ab\ncd");
    EXPECT_FALSE(first.halted);
    Read_Result end = Read_Once();
    EXPECT_EQ(end.bytes, "");
    EXPECT_FALSE(end.halted);
}

// A signal that interrupts the wait (a handler installed without
// SA_RESTART) neither ends the read nor fails it.
TEST_F(Stdio_Device, InterruptedReadGoesOn)
{
    struct sigaction act, old;
    memset(&act, 0, sizeof act);
    act.sa_handler = [](int) {};
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no SA_RESTART: a blocked call gives EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &act, &old), 0);

    pthread_t reader = pthread_self();
    Later data(100, [reader, w = pipe_w] {
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)!write(w, "after", 5);
    }, pipe_w);
    OXLCTX *error = nullptr;
    Read_Result r{"", false};
    error = Trap_Callable([&] { r = Read_Once(); });
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_TRUE(error == nullptr) << Describe(error);
    EXPECT_EQ(r.bytes, "after");
    EXPECT_FALSE(r.halted);
}

TEST_F(Stdio_Device, HaltInterruptsABlockingRead)
{
    Later halt(200, [] { oxlHalt(); }, pipe_w);
    auto start = std::chrono::steady_clock::now();
    Read_Result r = Read_Once();
    auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(r.halted);
    EXPECT_EQ(r.bytes, "");
    EXPECT_LT(waited, std::chrono::seconds(4));
    // The halt is left for the evaluator to take.
    EXPECT_NE(Eval_Signals.load() & SIG_HALT, 0u);
}

TEST_F(Stdio_Device, HaltTakenBeforeTheReadDoesNotEndIt)
{
    oxlHalt();
    Eval_Signals.fetch_and(~SIG_HALT);  // as the evaluator takes it

    Later data(100, [w = pipe_w] { (void)!write(w, "late", 4); }, pipe_w);
    Read_Result r = Read_Once();
    EXPECT_FALSE(r.halted);
    EXPECT_EQ(r.bytes, "late");
}

TEST_F(Stdio_Device, HaltInterruptsReadLine)
{
    ASSERT_EQ(Run(Load_Stdio), "#[true]");
    Later halt(200, [] { oxlHalt(); }, pipe_w);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("read-line"), "_/_ threw");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Through the API a halt is masked until the call returns: the read it
// interrupts ends READ-LINE with null, rather than reading on forever.
TEST_F(Stdio_Device, MaskedHaltEndsReadLineWithNull)
{
    ASSERT_EQ(Run(Load_Stdio), "#[true]");
    Later halt(200, [] { oxlHalt(); }, pipe_w);
    auto start = std::chrono::steady_clock::now();
    struct Call { OXLVAL *line; } call{reinterpret_cast<OXLVAL *>(1)};
    OXLVAL *error = oxlRescue([](void *opaque) -> OXLVAL * {
        static_cast<Call *>(opaque)->line = oxlValue("read-line", oxlEND);
        return nullptr;
    }, &call);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(call.line, nullptr);  // null
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    if (error)
        oxlRelease(error);
    EXPECT_EQ(Run("1 + 2"), "_/_ threw");  // the halt, at the next step
}

TEST_F(Stdio_Device, ReadLineKeepsTheRestOfWhatItRead)
{
    ASSERT_EQ(Run(Load_Stdio), "#[true]");
    Write_Input("one\ntwo\r\nthree");
    Close_Writer();
    EXPECT_EQ(Run("read-line"), "\"one\"");
    EXPECT_EQ(Run("to-text/relax read system/ports/input"), "\"two^M^/three\"");
    EXPECT_EQ(Run("read system/ports/input"), "#{}");
    EXPECT_EQ(Run("read-line"), "null");
}

TEST_F(Stdio_Device, RegisteringTwiceKeepsOneDevice)
{
    ASSERT_EQ(Run(Load_Stdio), "#[true]");
    EXPECT_EQ(Run("register-stdio-device register-stdio-device"), "#[void]");
    int count = 0;
    int length = 0;
    for (OXLDEV *d = PG_Device_List; d != nullptr and length < 100; d = d->next, ++length)
        if (d == &Dev_StdIO)
            ++count;
    EXPECT_EQ(count, 1);
    EXPECT_LT(length, 100);  // the list ends
    EXPECT_EQ(Run("open? system/ports/input"), "#[true]");
}


// The boot-time WRITE-STDOUT, kept in a variable before the extension
// loads, writes through the device afterwards: bytes go out raw (the boot
// writer would dump them as a probe).
TEST_F(Stdio_Device, WriteStdoutTakenBeforeLoadingWritesThroughTheDevice)
{
    fflush(stdout);
    FILE *capture = tmpfile();
    ASSERT_TRUE(capture != nullptr);
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    std::string result = Run(
        "old: :write-stdout  " + std::string(Load_Stdio) +
        "  old #{41420A}  old \"cd\"  true");
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string written;
    rewind(capture);
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, capture)) > 0)
        written.append(buf, n);
    fclose(capture);
    EXPECT_EQ(result, "#[true]");
    EXPECT_EQ(written, "AB\ncd");
}


// A halt asked for while a long text is being written stops the write
// between two chunks.  Standard output is a pipe read only after the halt,
// so the write is blocked in mid-text when the halt comes.
TEST_F(Stdio_Device, HaltStopsALongWriteBetweenChunks)
{
    ASSERT_EQ(Run(Load_Stdio), "#[true]");
    ASSERT_EQ(Run("long: append/dup make text! 300000 {abcdefghij} 30000  length of long"),
              "300000");

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);

    size_t received = 0;
    std::thread reader([&received, r = fds[0]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        oxlHalt();
        char buf[4096];
        ssize_t n;
        while ((n = read(r, buf, sizeof buf)) > 0)
            received += static_cast<size_t>(n);
    });
    std::string result = Run("write-stdout long");
    dup2(saved, STDOUT_FILENO);  // the pipe's last writer: the reader ends
    close(saved);
    reader.join();
    close(fds[0]);

    EXPECT_EQ(result, "Script/no-catch");
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 300000u);
    EXPECT_EQ(received % 1020, 0u) << received;  // whole chunks of text
}


// A write to a non-blocking pipe that a slow reader empties: the pipe
// takes part of the data at a time or none (EAGAIN); every byte arrives
// once, in order, and `actual` counts them all.
TEST_F(Stdio_Device, WriteWaitsOutAFullNonBlockingPipe)
{
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 23);

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);

    std::string received;
    std::thread reader([&received, r = fds[0]] {
        char buf[1000];
        ssize_t n;
        while ((n = read(r, buf, sizeof buf)) > 0) {
            received.append(buf, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    OXLSER *req_series = OS_Make_Devreq(&Dev_StdIO);
    oxlan_devreq *req = Req(req_series);
    req->common.data = reinterpret_cast<uint8_t *>(data.data());
    req->length = data.size();
    OXLCTX *error = Trap_Callable([&] { OS_Do_Device_Sync(req_series, XDC_WRITE); });
    uint64_t actual = req->actual;
    Free_Unmanaged_Series(req_series);

    dup2(saved, STDOUT_FILENO);
    close(saved);
    reader.join();
    close(fds[0]);

    EXPECT_TRUE(error == nullptr) << Describe(error);
    EXPECT_EQ(actual, data.size());
    EXPECT_TRUE(received == data) << received.size() << " bytes arrived";
}


// Text is cut only between characters, at or after byte 1,020.
TEST(Stdio_Chunks, TextChunksEndOnACharacterBoundary)
{
    struct Case {
        size_t at;            // where a multi-byte character starts
        const char *utf8;     // the character
        size_t text_chunk;    // the first chunk of the text
    } cases[] = {
        {1019, "\xE2\x82\xAC", 1022},          // euro sign across byte 1,020
        {1018, "\xF0\x9D\x84\x9E", 1022},      // a 4-byte character
        {1020, "\xC3\xA9", 1020},              // starting right at 1,020
        {1019, "\xF0\x9D\x84\x9E", 1023},      // the farthest a chunk goes
        {1023, "\xC3\xA9", 1020},
    };
    for (const Case &c : cases) {
        std::string text(3000, 'a');
        text.replace(c.at, strlen(c.utf8), c.utf8);
        auto data = reinterpret_cast<const uint8_t *>(text.data());
        EXPECT_EQ(Stdio_Chunk_Length(data, text.size(), false), c.text_chunk) << c.at;
        EXPECT_EQ(Stdio_Chunk_Length(data, text.size(), true), STDIO_CHUNK_MAX) << c.at;
        EXPECT_EQ(Stdio_Chunk_Length(data, 1024, false), 1024u) << c.at;
        EXPECT_EQ(Stdio_Chunk_Length(data, 7, false), 7u) << c.at;
    }
}

}  // namespace
