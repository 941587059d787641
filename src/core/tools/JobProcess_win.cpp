#include "core/tools/JobProcess.h"

#ifdef Q_OS_WIN

#include "core/tools/WindowsCommandLine.h"

#include <QWinEventNotifier>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lumivo {

namespace {

constexpr DWORD READ_BUFFER_BYTES = 16 * 1024;

} // namespace

// The process handle stays open until the JobProcess goes, so its id cannot be reused meanwhile.
// The child runs in a job object of its own: ending the job ends whatever the child started too (for
// scrcpy, its adb commands), which may hold the output open. Our end of the output is an overlapped
// named pipe (an anonymous pipe cannot be read overlapped): one read is always pending, and its event
// wakes the event loop.
struct JobProcess::Native {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    HANDLE output = nullptr; // our end of the pipe
    DWORD pid = 0;
    OVERLAPPED overlapped{};
    char buffer[READ_BUFFER_BYTES];
    bool read_pending = false;
    bool exited = false;
    QWinEventNotifier* output_notifier = nullptr;
    QWinEventNotifier* exit_notifier = nullptr;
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

JobProcess::JobProcess(std::unique_ptr<Native> native, QObject* parent)
    : QObject(parent), native_(std::move(native)), lines_(QStringConverter::System) {}

JobProcess::~JobProcess() {
    delete native_->output_notifier;
    delete native_->exit_notifier;
    if (native_->read_pending) {
        // The system writes into the buffer until the read is over: it must end before the buffer goes.
        DWORD n = 0;
        ::CancelIoEx(native_->output, &native_->overlapped);
        ::GetOverlappedResult(native_->output, &native_->overlapped, &n, TRUE);
    }
    ::CloseHandle(native_->overlapped.hEvent);
    ::CloseHandle(native_->output);
    ::CloseHandle(native_->job);
    ::CloseHandle(native_->process);
}

JobProcess* JobProcess::start_native(const ProcessSetup& setup, QObject* parent) {
    const QStringList& arguments = setup.arguments;
    if (arguments.isEmpty() || arguments.first().isEmpty())
        fail(QStringLiteral("Cannot start a program without a name"), ERROR_FILE_NOT_FOUND);
    const QString what = QStringLiteral("Cannot start %1").arg(arguments.first());

    Handle job;
    job.h = ::CreateJobObjectW(nullptr, nullptr);
    if (!job.h)
        fail(what, ::GetLastError());

    // Neither end is inheritable when made. Our child gets the write end through the handle list
    // below; it is inheritable only for the moment of the start, on this thread, which starts every
    // child of ours.
    Handle read_end;
    Handle write_end;
    static std::atomic<unsigned> pipes_made{0};
    const std::wstring pipe_name = QStringLiteral("\\\\.\\pipe\\lumivo-job-%1-%2")
                                       .arg(::GetCurrentProcessId())
                                       .arg(++pipes_made)
                                       .toStdWString();
    read_end.h = ::CreateNamedPipeW(
        pipe_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, READ_BUFFER_BYTES, 0, nullptr);
    if (read_end.h == INVALID_HANDLE_VALUE) {
        read_end.h = nullptr;
        fail(what, ::GetLastError());
    }
    write_end.h = ::CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (write_end.h == INVALID_HANDLE_VALUE) {
        write_end.h = nullptr;
        fail(what, ::GetLastError());
    }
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
    const WindowsStart how = windows_start(setup);
    std::wstring command_line = how.command_line.toStdWString();
    std::wstring env_block = how.environment_block.value_or(QString()).toStdWString();
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
        if (!::SetHandleInformation(write_end.h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            fail(what, ::GetLastError());
        // Suspended until it is in the job, so that nothing it starts can escape the job.
        started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   how.creation_flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                                   how.environment_block ? env_block.data() : nullptr, nullptr,
                                   &startup.StartupInfo, &info);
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
    native->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!native->overlapped.hEvent) {
        error = ::GetLastError();
        ::TerminateJobObject(native->job, 1);
        ::CloseHandle(native->output);
        ::CloseHandle(native->job);
        ::CloseHandle(native->process);
        fail(what, error);
    }
    return new JobProcess(std::move(native), parent);
}

void JobProcess::watch() {
    native_->exit_notifier = new QWinEventNotifier(native_->process, this);
    connect(native_->exit_notifier, &QWinEventNotifier::activated, this, [this] {
        native_->exit_notifier->setEnabled(false);
        native_->exited = true;
        check_exit();
    });
    native_->output_notifier = new QWinEventNotifier(native_->overlapped.hEvent, this);
    connect(native_->output_notifier, &QWinEventNotifier::activated, this, &JobProcess::read_available);
    // The first read; its completion (or the pipe's end) signals the event.
    read_available();
}

void JobProcess::read_available() {
    Native& n = *native_;
    for (;;) {
        if (n.read_pending) {
            DWORD got = 0;
            if (::GetOverlappedResult(n.output, &n.overlapped, &got, FALSE)) {
                n.read_pending = false;
                // A zero-length write arrives as a successful read of nothing: not the end.
                if (got > 0)
                    deliver(QByteArrayView(n.buffer, static_cast<qsizetype>(got)));
            } else if (::GetLastError() == ERROR_IO_INCOMPLETE) {
                return; // the event wakes us when it is over
            } else {
                break; // ERROR_BROKEN_PIPE: every holder of the write end is gone
            }
        }
        // The next read; ReadFile resets the event as it begins.
        if (!::ReadFile(n.output, n.buffer, READ_BUFFER_BYTES, nullptr, &n.overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING)
            break;
        n.read_pending = true;
        // Done at once or not: the event is set once it is over, and GetOverlappedResult tells.
        if (!HasOverlappedIoCompleted(&n.overlapped))
            return;
    }
    n.read_pending = false;
    n.output_notifier->setEnabled(false);
    output_ended();
}

void JobProcess::check_exit() {
    if (finished_ || !output_ended_ || !native_->exited)
        return;
    finished_ = true;
    Q_EMIT finished();
}

bool JobProcess::has_exited() const {
    return ::WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0;
}

bool JobProcess::request_termination() {
    const bool running = !has_exited();
    // The job also when scrcpy itself has gone: what it started may still hold the output.
    ::TerminateJobObject(native_->job, 1);
    return running;
}

void JobProcess::kill() {
    ::TerminateJobObject(native_->job, 1);
}

std::int64_t JobProcess::pid() const {
    return native_->pid;
}

} // namespace lumivo

#endif // Q_OS_WIN
