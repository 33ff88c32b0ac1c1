// The PARSE benchmark host: boots the interpreter, runs a script that
// defines the jobs, then times each job on the data it is given.
//
//   oxl-parse-bench SCRIPT TEXT-FILE
//
// The script defines `text-job` (called with the text of TEXT-FILE) and
// `block-job` (called with no argument; it makes its own block when the
// script runs).  Each job runs once to warm up and then REPEAT times; the
// best time and the job's result are printed, one line per job:
//
//   text-job: 12.3 ms [12345 678]

#include "oxlan.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int REPEAT = 5;

struct Bench_Args {
    const char *script;
    const char *text_file;
};

bool Read_File(const char *path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (not in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Runs one job REPEAT times after a warm-up; prints the best time.
void Time_Job(const char *name, const OXLVAL *arg) {
    OXLVAL *result = nullptr;
    double best = 1e30;
    for (int i = 0; i <= REPEAT; ++i) {
        if (result)
            oxlRelease(result);
        auto t0 = std::chrono::steady_clock::now();
        result = arg ? oxlValue(name, arg, oxlEND) : oxlValue(name, oxlEND);
        auto t1 = std::chrono::steady_clock::now();
        double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (i > 0 and ms < best)
            best = ms;
    }
    char *molded = oxlSpell("mold", result, oxlEND);
    printf("%s: %.1f ms %s\n", name, best, molded);
    oxlFree(molded);
    oxlRelease(result);
}

int Run(void *opaque) {
    auto *args = static_cast<Bench_Args *>(opaque);
    std::string script, text;
    if (not Read_File(args->script, &script)) {
        fprintf(stderr, "cannot read %s\n", args->script);
        return 2;
    }
    if (not Read_File(args->text_file, &text)) {
        fprintf(stderr, "cannot read %s\n", args->text_file);
        return 2;
    }

    oxlStartup();
    OXLVAL *code = oxlValue("[", script.c_str(), "\n]", oxlEND);
    oxlElide("do", code, oxlEND);
    oxlRelease(code);

    OXLVAL *t = oxlText(text.c_str());
    Time_Job("text-job", t);
    oxlRelease(t);
    Time_Job("block-job", nullptr);

    oxlShutdown(true);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCRIPT TEXT-FILE\n", argv[0]);
        return 2;
    }
    Bench_Args args{argv[1], argv[2]};
    return oxlRunWithStack(&Run, &args, 0);
}
