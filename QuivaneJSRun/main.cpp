// quivane-jsrun main|session SECONDS
//
// Runs JavaScript blocks for quivane. Each request is one JSON line on
// standard input ({"source": text, "value": bool}); each answer one JSON line
// on standard output ({"stdout", "stderr", "status", "result", "refused",
// "tooMuch", "unshowable", "outOfMemory"}). In main mode the program answers
// one request and ends; in session mode it keeps its context for the next
// block until its input ends.
//
// The block is code from a document, so the process confines itself before
// JavaScriptCore starts: CPU time (the block's limit and a second), no file
// writes, few descriptors, no new privileges; and once the engine is up, a
// data limit and a seccomp filter that makes opening files, sockets, exec and
// ptrace fail.

#include "Engine.h"
#include "OrgCore/Support/Bounds.h"

#include <nlohmann/json.hpp>
#include <seccomp.h>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using quivane::jsrun::Engine;
using quivane::jsrun::Outcome;

void limit(int resource, rlim_t value) {
    rlimit current{};
    getrlimit(resource, &current);
    rlimit wanted{value, value};
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max < value)
        wanted = {current.rlim_max, current.rlim_max};
    if (setrlimit(resource, &wanted) != 0) {
        std::perror("quivane-jsrun: setrlimit");
        std::_Exit(70);
    }
}

void confineProcess(double seconds) {
    limit(RLIMIT_CPU, static_cast<rlim_t>(seconds) + 1);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_NOFILE, 16);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::perror("quivane-jsrun: no_new_privs");
        std::_Exit(70);
    }
}

// JavaScriptCore reserves several GiB of address space (its heap and JIT
// regions) while the virtual machine starts, all of it counted as data, so
// the data limit is set once the engine is up: the bound beyond what it holds then.
void limitData() {
    rlim_t used = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmData:", 7) == 0)
                used = static_cast<rlim_t>(std::strtoull(line + 7, nullptr, 10)) << 10;
        std::fclose(status);
    }
    limit(RLIMIT_DATA, used + static_cast<rlim_t>(quivane::Bounds::javaScriptMemory));
}

void confineCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    // Every thread, JavaScriptCore's helpers included, gets the filter.
    bool ok = filter != nullptr && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(socket), SCMP_SYS(connect),
                     SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    if (filter) seccomp_release(filter);
    if (!ok) {
        std::fputs("quivane-jsrun: the system call filter could not be installed\n", stderr);
        std::_Exit(70);
    }
}

void answer(const Outcome& outcome) {
    nlohmann::json line = {{"stdout", outcome.stdoutText},     {"stderr", outcome.stderrText},
                           {"status", outcome.status},         {"tooMuch", outcome.tooMuch},
                           {"unshowable", outcome.unshowable}, {"outOfMemory", outcome.outOfMemory}};
    line["result"] = outcome.result ? nlohmann::json(*outcome.result) : nlohmann::json();
    line["refused"] = outcome.refused ? nlohmann::json(*outcome.refused) : nlohmann::json();
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

struct Job {
    bool session = false;
    int exitCode = 0;
};

void* serve(void* data) {
    auto* job = static_cast<Job*>(data);
    try {
        Engine engine(job->session);
        // The answer is the cap's, and the process ends with the block in it.
        engine.onFull = [] {
            Outcome full;
            full.tooMuch = true;
            answer(full);
            std::_Exit(0);
        };
        limitData();
        confineCalls();
        std::string line;
        while (std::getline(std::cin, line)) {
            const auto request = nlohmann::json::parse(line);
            const std::string source = request.at("source").get<std::string>();
            const bool value = request.value("value", false);
            const Outcome outcome = job->session ? engine.session(source, value) : engine.main(source);
            answer(outcome);
            if (!job->session || outcome.tooMuch) break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quivane-jsrun: %s\n", e.what());
        job->exitCode = 70;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "main") != 0 && std::strcmp(argv[1], "session") != 0)) {
        std::fputs("usage: quivane-jsrun main|session SECONDS\n", stderr);
        return 64;
    }
    const double seconds = std::strtod(argv[2], nullptr);
    confineProcess(seconds > 0 ? seconds : 1);
    Job job;
    job.session = std::strcmp(argv[1], "session") == 0;
    // Blocks get an 8 MiB stack whatever the process's own stack limit is.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, serve, &job) != 0) return 70;
    pthread_join(thread, nullptr);
    return job.exitCode;
}
