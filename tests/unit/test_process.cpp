// The process layer under CALL: pumping large streams both ways at once,
// exit statuses, children never left as zombies, redirections that cannot
// be set up, SIGPIPE kept from the interpreter, and a halt cutting a wait
// short; then a halt during CALL and SLEEP in the running interpreter.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "booted-fixture.hpp"

#include "call-posix.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds_Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// No child of this process exists, ended or not: every child a run made
// has been reaped (a zombie would still be a child).
bool Has_No_Children()
{
    int status;
    return waitpid(-1, &status, WNOHANG) == -1 and errno == ECHILD;
}

// The parent pid of a process from /proc, or -1 once the process is gone.
long Parent_Of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (not std::getline(stat, line))
        return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    long ppid;
    fields >> state >> ppid;
    return ppid;
}

std::atomic<bool> Fake_Halt{false};
bool Fake_Halt_Pending() { return Fake_Halt.load(); }

struct Shell_Run : Child_Run {
    std::vector<const char *> args;
    explicit Shell_Run(const char *script) {
        args = {"/bin/sh", "-c", script, nullptr};
        argv = args.data();
        search_path = false;
    }
};

TEST(Process_Layer, PumpsMegabytesInOutAndErrorAtOnce)
{
    // tee writes each block to both outputs as it reads it, so with any
    // pipe left unattended it would stall with the others full.
    std::vector<unsigned char> data(4 * 1024 * 1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 4096);

    Shell_Run run("tee /dev/stderr");
    run.in.kind = Stream_Kind::PIPE;
    run.in.input = data.data();
    run.in.input_size = data.size();
    run.out.kind = Stream_Kind::PIPE;
    run.err.kind = Stream_Kind::PIPE;

    ASSERT_EQ(OS_Run_Child(run), 0);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.captured == data);
    EXPECT_TRUE(run.err.captured == data);
    EXPECT_TRUE(Has_No_Children());
}

TEST(Process_Layer, ExitCodesOfExitAndOfSignals)
{
    struct { const char *script; int code; } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -SEGV $$", 128 + SIGSEGV},
        {"kill -PIPE $$", 128 + SIGPIPE},  // default action in the child
    };
    for (auto &c : cases) {
        Shell_Run run(c.script);
        run.out.kind = Stream_Kind::DEV_NULL;
        run.err.kind = Stream_Kind::DEV_NULL;
        ASSERT_EQ(OS_Run_Child(run), 0) << c.script;
        EXPECT_EQ(run.exit_code, c.code) << c.script;
    }
    EXPECT_TRUE(Has_No_Children());
}

TEST(Process_Layer, AChildNotWaitedForIsNeverOurZombie)
{
    Shell_Run run("exec sleep 0.3");
    run.wait = false;
    ASSERT_EQ(OS_Run_Child(run), 0);
    ASSERT_GT(run.pid, 0);

    // Running, but not a child of ours: nothing of it can become our zombie.
    EXPECT_EQ(kill(run.pid, 0), 0);
    long ppid = Parent_Of(run.pid);
    EXPECT_NE(ppid, static_cast<long>(getpid()));
    EXPECT_TRUE(Has_No_Children());

    // Started, and its start reported back: a missing program is an error
    // here too.
    const char *missing[] = {"oxl-no-such-program-anywhere", nullptr};
    Child_Run lost;
    lost.argv = missing;
    lost.wait = false;
    EXPECT_EQ(OS_Run_Child(lost), ENOENT);
    EXPECT_TRUE(Has_No_Children());
}

// A descriptor the parent opened without close-on-exec does not reach the
// child; the child's own three are the redirected ones.
TEST(Process_Layer, OnlyTheStandardStreamsReachTheChild)
{
    int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(leaked, 0);
    std::string script = "test -e /proc/self/fd/" + std::to_string(leaked)
        + " && exit 1; test -e /proc/self/fd/0 -a -e /proc/self/fd/1 || exit 2;"
        + " test -e /proc/self/fd/3 && exit 3; exit 0";
    Shell_Run run(script.c_str());
    run.in.kind = Stream_Kind::DEV_NULL;
    run.out.kind = Stream_Kind::PIPE;
    ASSERT_EQ(OS_Run_Child(run), 0);
    close(leaked);
    EXPECT_EQ(run.exit_code, 0);
}

TEST(Process_Layer, RedirectionsThatCannotBeSetUpStartNothing)
{
    Shell_Run run("echo ran > /dev/null");
    run.out.kind = Stream_Kind::FILE_PATH;
    run.out.path = "/nonexistent/dir/out.txt";
    EXPECT_EQ(OS_Run_Child(run), ENOENT);
    EXPECT_EQ(run.pid, -1);

    Shell_Run in("true");
    in.in.kind = Stream_Kind::FILE_PATH;
    in.in.path = "/nonexistent/in.txt";
    EXPECT_EQ(OS_Run_Child(in), ENOENT);
    EXPECT_TRUE(Has_No_Children());
}

TEST(Process_Layer, InputTheChildNeverReadsRaisesNoSigpipeHere)
{
    std::vector<unsigned char> data(1024 * 1024, 'x');
    Shell_Run run("exec <&-; exit 5");
    run.in.kind = Stream_Kind::PIPE;
    run.in.input = data.data();
    run.in.input_size = data.size();

    ASSERT_EQ(OS_Run_Child(run), 0);  // the test program itself survived
    EXPECT_EQ(run.exit_code, 5);

    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));  // the mask is given back
}

// A halt ends the child (SIGTERM) and the wait, by the descriptor or by
// the timer when there is none.
TEST(Process_Layer, HaltEndsTheChildAndTheWait)
{
    for (bool with_fd : {true, false}) {
        int wake[2];
        ASSERT_EQ(pipe(wake), 0);
        Fake_Halt = false;

        Shell_Run run("exec sleep 10");
        run.halt_fd = with_fd ? wake[0] : -1;
        run.halt_pending = &Fake_Halt_Pending;

        std::thread halter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Fake_Halt = true;
            ssize_t n = write(wake[1], "!", 1);
            (void)n;
        });
        auto start = Clock::now();
        int error = OS_Run_Child(run);
        double took = Seconds_Since(start);
        halter.join();
        close(wake[0]);
        close(wake[1]);

        EXPECT_EQ(error, 0) << with_fd;
        EXPECT_TRUE(run.halted) << with_fd;
        EXPECT_EQ(run.exit_code, 128 + SIGTERM) << with_fd;
        EXPECT_LT(took, 2.0) << with_fd;
        EXPECT_TRUE(Has_No_Children()) << with_fd;
    }
    Fake_Halt = false;
}

TEST(Process_Layer, HaltKillsAChildThatIgnoresSigterm)
{
    Fake_Halt = false;
    Shell_Run run("trap '' TERM; exec sleep 10");
    run.halt_pending = &Fake_Halt_Pending;  // looked at on the timer
    std::thread halter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Fake_Halt = true;
    });
    auto start = Clock::now();
    int error = OS_Run_Child(run);
    halter.join();
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(run.halted);
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);
    EXPECT_LT(Seconds_Since(start), 3.0);
    EXPECT_TRUE(Has_No_Children());
    Fake_Halt = false;
}


// The interpreter: a halt asked for while CALL waits or SLEEP sleeps ends
// the native with the halt's throw, and the interpreter goes on.
class Process_Halt : public Booted {
  protected:
    void SetUp() override {
        Booted::SetUp();
        ASSERT_EQ(Run("for-each c builtin-extensions ["
                      "    if find as text! gunzip first c {Name: Process} [load-extension c]"
                      "] action? :call"), "#[true]");
    }

    // Runs the code with a halt asked for after 200 ms.
    std::string Run_Halted(const std::string &code, double *took) {
        std::thread halter([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            oxlHalt();
        });
        auto start = Clock::now();
        std::string result = Run(code);
        *took = Seconds_Since(start);
        halter.join();
        return result;
    }
};

TEST_F(Process_Halt, HaltDuringCallEndsTheChild)
{
    double took;
    EXPECT_EQ(Run_Halted("call [{sleep} {10}]", &took), "_/_ threw");
    EXPECT_LT(took, 3.0);
    EXPECT_TRUE(Has_No_Children());
    EXPECT_EQ(Run("call {true}"), "0");  // the halt was taken, once
}

TEST_F(Process_Halt, HaltDuringSleep)
{
    double took;
    EXPECT_EQ(Run_Halted("sleep 10", &took), "_/_ threw");
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(Run("sleep 0 1 + 1"), "2");
}

}  // namespace
