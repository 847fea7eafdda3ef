// Confines itself like a worker, then reports what it can still do, one fact per word.
#include "WorkerSandbox/WorkerSandbox.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void* nothing(void*) { return nullptr; }

std::string limit(int resource)
{
    rlimit value{};
    if (::getrlimit(resource, &value) != 0)
        return "?";
    auto text = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("inf") : std::to_string(v); };
    return text(value.rlim_cur) + "/" + text(value.rlim_max);
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t cpu = vf::WorkerSandbox::option(argc, argv, "--cpu-limit");
    const int status = vf::WorkerSandbox::start(cpu == 0 ? 1 : cpu, 64 << 20, vf::WorkerSandbox::Kind::read);
    if (status != 0)
        return status;
    std::string facts = "nnp=" + std::to_string(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
    facts += " seccomp=" + std::to_string(::prctl(PR_GET_SECCOMP, 0, 0, 0, 0));
    facts += ::open("/etc/hostname", O_RDONLY) < 0 ? " open=fails" : " open=works";
    facts += ::socket(AF_UNIX, SOCK_STREAM, 0) < 0 ? " socket=fails" : " socket=works";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    facts += child < 0 ? " fork=fails" : " fork=works";
    char* const noArguments[] = {const_cast<char*>("/bin/true"), nullptr};
    facts += ::execve("/bin/true", noArguments, noArguments + 1) < 0 ? " exec=fails" : "";
    facts += ::kill(::getppid(), 0) < 0 ? " kill=fails" : " kill=works";
    pthread_t thread;
    facts += ::pthread_create(&thread, nullptr, nothing, nullptr) == 0 && ::pthread_join(thread, nullptr) == 0
        ? " thread=works"
        : " thread=fails";
    facts += " nofile=" + limit(RLIMIT_NOFILE) + " core=" + limit(RLIMIT_CORE) + " fsize=" + limit(RLIMIT_FSIZE)
        + " cpu=" + limit(RLIMIT_CPU) + " overcpu=" + std::to_string(vf::WorkerSandbox::overCpu());
    facts += "\n";
    return vf::WorkerSandbox::emit(facts.data(), facts.size()) ? 0 : 43;
}
