#include "core/tools/MirrorProcess.h"

#ifdef Q_OS_WIN

#include "core/tools/ChildStartLock.h"
#include "core/tools/WindowsCommandLine.h"

#include <string>
#include <utility>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lumivo {

// The process handle stays open until the MirrorProcess goes, so its id cannot be reused meanwhile and
// no lock is needed around has_exited() and terminate(). scrcpy runs in a job object of its own:
// ending the job ends whatever scrcpy started too, which may hold the output open.
struct MirrorProcess::Native {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    HANDLE output = nullptr; // our end of the pipe
    DWORD pid = 0;
};

namespace {

[[noreturn]] void fail(const QString& what, DWORD error) {
    throw ProcessStartError(
        QStringLiteral("%1: %2").arg(what, qt_error_string(static_cast<int>(error))).toStdString());
}

class Handle {
public:
    Handle() = default;
    ~Handle() {
        if (h)
            ::CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE release() { return std::exchange(h, nullptr); }
    HANDLE h = nullptr;
};

class AttributeList {
public:
    explicit AttributeList(DWORD count) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        storage_.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, count, 0, &size))
            list = nullptr;
    }
    ~AttributeList() {
        if (list)
            ::DeleteProcThreadAttributeList(list);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

private:
    std::vector<char> storage_;
};

} // namespace

MirrorProcess::MirrorProcess(std::unique_ptr<Native> native)
    : native_(std::move(native)), lines_(QStringConverter::System) {}

MirrorProcess::~MirrorProcess() {
    ::CloseHandle(native_->output);
    ::CloseHandle(native_->job);
    ::CloseHandle(native_->process);
}

std::shared_ptr<MirrorProcess> MirrorProcess::start_native(const QStringList& arguments,
                                                           const Environment& environment,
                                                           std::uint32_t creation_flags) {
    if (arguments.isEmpty() || arguments.first().isEmpty())
        fail(QStringLiteral("Cannot start a program without a name"), ERROR_FILE_NOT_FOUND);
    const QString what = QStringLiteral("Cannot start %1").arg(arguments.first());

    Handle job;
    job.h = ::CreateJobObjectW(nullptr, nullptr);
    if (!job.h)
        fail(what, ::GetLastError());

    // Neither end is inheritable when made. Our child gets the write end through the handle list
    // below; it is inheritable only for the moment of the start, under the start lock, since another
    // thread's CreateProcess that inherits all handles (QProcess running adb) would pick it up.
    Handle read_end;
    Handle write_end;
    if (!::CreatePipe(&read_end.h, &write_end.h, nullptr, 0))
        fail(what, ::GetLastError());
    Handle input; // our own standard input, if we have one: it is not redirected
    const HANDLE own_input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (own_input && own_input != INVALID_HANDLE_VALUE)
        ::DuplicateHandle(::GetCurrentProcess(), own_input, ::GetCurrentProcess(), &input.h, 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
    std::vector<HANDLE> inherited{write_end.h};
    if (input.h)
        inherited.push_back(input.h);
    AttributeList attributes(1);
    if (!attributes.list ||
        !::UpdateProcThreadAttribute(attributes.list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        fail(what, ::GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.h;
    startup.StartupInfo.hStdOutput = write_end.h;
    startup.StartupInfo.hStdError = write_end.h;
    startup.lpAttributeList = attributes.list;

    std::wstring program = arguments.first().toStdWString();
    std::wstring command_line = windows_command_line(arguments).toStdWString();
    std::wstring env_block = windows_environment_block(environment).toStdWString();
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard start_lock(child_start_lock());
        if (!::SetHandleInformation(write_end.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            fail(what, ::GetLastError());
        // Suspended until it is in the job, so that nothing it starts can escape the job.
        started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   creation_flags | CREATE_UNICODE_ENVIRONMENT |
                                       EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                                   env_block.data(), nullptr, &startup.StartupInfo, &info);
        error = ::GetLastError();
        ::SetHandleInformation(write_end.h, HANDLE_FLAG_INHERIT, 0);
    }
    if (!started)
        fail(what, error);
    Handle thread;
    thread.h = info.hThread;
    Handle process;
    process.h = info.hProcess;
    if (!::AssignProcessToJobObject(job.h, process.h)) {
        error = ::GetLastError();
        ::TerminateProcess(process.h, 1);
        fail(what, error);
    }
    ::ResumeThread(thread.h);

    auto native = std::make_unique<Native>();
    native->process = process.release();
    native->job = job.release();
    native->pid = info.dwProcessId;
    native->output = read_end.release();
    // `write_end` closes here, so the output ends once the child and what it started are gone.
    return std::shared_ptr<MirrorProcess>(new MirrorProcess(std::move(native)));
}

std::int64_t MirrorProcess::read_some(char* buffer, std::int64_t size) {
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(native_->output, buffer, static_cast<DWORD>(size), &n, nullptr))
            return 0; // ERROR_BROKEN_PIPE: every holder of the write end is gone
        if (n > 0)
            return n;
        // A zero-length write arrives as a successful read of nothing: not the end.
    }
}

void MirrorProcess::wait_for_exit() {
    ::WaitForSingleObject(native_->process, INFINITE);
}

bool MirrorProcess::has_exited() const {
    return ::WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0;
}

bool MirrorProcess::request_termination() {
    if (has_exited())
        return false;
    return ::TerminateJobObject(native_->job, 1) != 0;
}

std::int64_t MirrorProcess::pid() const {
    return native_->pid;
}

} // namespace lumivo

#endif // Q_OS_WIN
