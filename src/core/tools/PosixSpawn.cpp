#include "core/tools/PosixSpawn.h"

#include "core/tools/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#else
extern char** environ;
#endif

namespace lumivo {

namespace {

char** our_environment() {
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

std::vector<char*> pointers(std::vector<QByteArray>& items) {
    std::vector<char*> result;
    result.reserve(items.size() + 1);
    for (QByteArray& item : items)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

// The child's copies are made one after another: a source that is itself 0, 1 or 2 (ours were
// closed when it was opened) could be overwritten by an earlier copy. Such a source is first copied
// above 2; `keep` holds that copy until the child has started.
int above_standard_descriptors(int fd, UniqueFd& keep) {
    if (fd > STDERR_FILENO)
        return fd;
    keep.reset(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    return keep.get();
}

#ifdef __APPLE__
// Our standard input is shared only when it is one we were given: a descriptor 0 that is
// close-on-exec is one of our own that took the free number. Linux's exec applies the same rule.
bool have_inheritable_standard_input() {
    const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) == 0;
}
#endif

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t actions;
};

class Attributes {
public:
    Attributes() { ::posix_spawnattr_init(&attributes); }
    ~Attributes() { ::posix_spawnattr_destroy(&attributes); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t attributes;
};

} // namespace

SpawnResult spawn_child(const SpawnRequest& request) {
    if (request.argv.empty() || request.argv.front().isEmpty())
        return {-1, ENOENT};
    UniqueFd output_copy;
    UniqueFd error_copy;
    const int output = above_standard_descriptors(request.standard_output, output_copy);
    const int error = request.standard_error == request.standard_output
                          ? output
                          : above_standard_descriptors(request.standard_error, error_copy);
    if (output < 0 || error < 0)
        return {-1, errno};

    FileActions files;
    ::posix_spawn_file_actions_adddup2(&files.actions, output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&files.actions, error, STDERR_FILENO);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Our own descriptors are close-on-exec; these also keep out any that a library opened without it.
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    if (have_inheritable_standard_input())
        ::posix_spawn_file_actions_addinherit_np(&files.actions, STDIN_FILENO);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
#endif

    Attributes spawn;
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    // SIGKILL and SIGSTOP cannot be caught or ignored; some systems refuse them in this set.
    sigset_t catchable;
    sigfillset(&catchable);
    sigdelset(&catchable, SIGKILL);
    sigdelset(&catchable, SIGSTOP);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &catchable);
    if (request.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
    }
    ::posix_spawnattr_setflags(&spawn.attributes, flags);

    std::vector<QByteArray> argv_bytes = request.argv;
    std::vector<char*> argv = pointers(argv_bytes);
    std::vector<QByteArray> env_bytes = request.environment.value_or(std::vector<QByteArray>{});
    std::vector<char*> envp = pointers(env_bytes);
    char** environment = request.environment ? envp.data() : our_environment();

    pid_t pid = -1;
    int rc = 0;
    rc = request.search_path
             ? ::posix_spawnp(&pid, argv[0], &files.actions, &spawn.attributes, argv.data(), environment)
             : ::posix_spawn(&pid, argv[0], &files.actions, &spawn.attributes, argv.data(), environment);
    if (rc != 0)
        return {-1, rc};
    return {pid, 0};
}

SpawnRequest spawn_request(const ProcessSetup& setup) {
    SpawnRequest request;
    // The program is a file name (normalised as the file system wants it on macOS); its arguments
    // reach it exactly.
    if (!setup.arguments.isEmpty())
        request.argv.push_back(QFile::encodeName(setup.arguments.first()));
    for (qsizetype i = 1; i < setup.arguments.size(); ++i)
        request.argv.push_back(setup.arguments.at(i).toLocal8Bit());
    if (setup.environment) {
        std::vector<QByteArray> entries;
        for (auto it = setup.environment->cbegin(); it != setup.environment->cend(); ++it)
            entries.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
        request.environment = std::move(entries);
    }
    return request;
}

} // namespace lumivo
