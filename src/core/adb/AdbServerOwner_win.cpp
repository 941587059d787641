#include "core/adb/AdbServerOwner.h"

// winsock2.h before anything that includes windows.h, which would bring the old winsock.h in.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cstring>
#include <vector>

namespace lumivo {

namespace {

// Where a server that loopback clients reach may listen: the loopback address itself, or any address.
bool reachable_from_loopback(const MIB_TCPROW_OWNER_PID& row) {
    const u_long address = ::ntohl(row.dwLocalAddr);
    return address == INADDR_LOOPBACK || address == INADDR_ANY;
}

bool reachable_from_loopback(const MIB_TCP6ROW_OWNER_PID& row) {
    static const UCHAR any[16] = {};
    static const UCHAR loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(row.ucLocalAddr, any, 16) == 0 || std::memcmp(row.ucLocalAddr, loopback, 16) == 0;
}

// The process that listens on `port` in one of the system's TCP tables, or 0.
template <typename Table, typename Row> DWORD listening_process(ULONG family, quint16 port) {
    std::vector<unsigned char> buffer(16 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result =
            ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size + 4096);
            continue;
        }
        if (result != NO_ERROR)
            return 0;
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const Row& row = table->table[i];
            if (::ntohs(static_cast<u_short>(row.dwLocalPort)) == port && reachable_from_loopback(row))
                return row.dwOwningPid;
        }
        return 0;
    }
    return 0;
}

} // namespace

std::optional<QString> adb_server_owner(quint16 port) {
    DWORD pid = listening_process<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(AF_INET, port);
    if (pid == 0)
        pid = listening_process<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(AF_INET6, port);
    if (pid == 0)
        return std::nullopt;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    wchar_t path[32768];
    DWORD length = sizeof path / sizeof path[0];
    const bool named = ::QueryFullProcessImageNameW(process, 0, path, &length);
    ::CloseHandle(process);
    if (!named)
        return std::nullopt;
    return QString::fromWCharArray(path, static_cast<qsizetype>(length));
}

} // namespace lumivo
