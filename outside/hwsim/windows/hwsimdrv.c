/* hwsimdrv.sys: the simulated board as Windows devices. A kernel-mode driver that creates
   "\\.\Hwsentry", "\\.\Scsi<N>:" and "\\.\PhysicalDrive<N>" and forwards every open and every
   DeviceIoControl to the board simulator over a loopback TCP connection, one connection per open
   handle, in the simulator's frame protocol (header "HWSF", version, type, length; little-endian).
   The simulator's port is the value "Port" of the driver's service key. The physical drives are
   claimed whole, so that no request for one ever reaches a disk of the host: a drive the simulator
   does not have answers "not found". */
#include <ntddk.h>

#include <string.h>

/* The kernel's headers and Winsock's do not go together: what is used of ws2_32.dll, as it declares it. */
typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (SOCKET)(~0)
#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SOL_SOCKET 0xffff
#define SO_RCVTIMEO 0x1006
#define INADDR_LOOPBACK 0x7f000001
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_DEVICE_NOT_CONNECTED 1167
typedef struct {
    USHORT wVersion, wHighVersion;
    USHORT iMaxSockets, iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257], szSystemStatus[129];
} WSADATA;
struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    USHORT sin_port;
    ULONG sin_addr;
    char sin_zero[8];
};
__declspec(dllimport) int __stdcall WSAStartup(USHORT version, WSADATA* data);
__declspec(dllimport) int __stdcall WSACleanup(void);
__declspec(dllimport) SOCKET __stdcall socket(int af, int type, int protocol);
__declspec(dllimport) int __stdcall connect(SOCKET s, const struct sockaddr* name, int length);
__declspec(dllimport) int __stdcall setsockopt(SOCKET s, int level, int name, const char* value, int length);
__declspec(dllimport) int __stdcall send(SOCKET s, const char* buf, int len, int flags);
__declspec(dllimport) int __stdcall recv(SOCKET s, char* buf, int len, int flags);
__declspec(dllimport) int __stdcall closesocket(SOCKET s);
__declspec(dllimport) USHORT __stdcall htons(USHORT v);
__declspec(dllimport) ULONG __stdcall htonl(ULONG v);

#define FRAME_MAGIC 0x46535748u
#define FRAME_VERSION 1
#define FRAME_OPEN 1
#define FRAME_OPEN_REPLY 2
#define FRAME_IOCTL 3
#define FRAME_IOCTL_REPLY 4
#define HEADER_SIZE 12
#define MAX_PAYLOAD (1u << 20)
#define SCSI_PORTS 4
#define DRIVES 16
#define RECEIVE_TIMEOUT_MS 2000
#define POOL_TAG 0x6d697368u /* "hsim" */

static ULONG g_port;

/* A Win32 error as the status that the platform turns back into the same error. */
static NTSTATUS FromWin32(ULONG error) {
    return error ? (NTSTATUS)(0xC0070000u | (error & 0xFFFF)) : STATUS_SUCCESS;
}

static void PutU32(UCHAR* p, ULONG v) {
    p[0] = (UCHAR)v;
    p[1] = (UCHAR)(v >> 8);
    p[2] = (UCHAR)(v >> 16);
    p[3] = (UCHAR)(v >> 24);
}
static ULONG GetU32(const UCHAR* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((ULONG)p[3] << 24);
}

static BOOLEAN SendAll(SOCKET s, const UCHAR* data, ULONG size) {
    while (size) {
        int n = send(s, (const char*)data, (int)size, 0);
        if (n <= 0) return FALSE;
        data += n;
        size -= (ULONG)n;
    }
    return TRUE;
}

static BOOLEAN ReceiveAll(SOCKET s, UCHAR* data, ULONG size) {
    while (size) {
        int n = recv(s, (char*)data, (int)size, 0);
        if (n <= 0) return FALSE;
        data += n;
        size -= (ULONG)n;
    }
    return TRUE;
}

/* One request and its answer: `head` bytes then `size` bytes of payload out; the reply of
   `type`, whose payload (at most `room` bytes are kept in `reply`) begins with the u32 error. */
static BOOLEAN Exchange(SOCKET s, USHORT type, const UCHAR* head, ULONG headSize, const UCHAR* body,
                        ULONG bodySize, USHORT replyType, ULONG* error, UCHAR* reply, ULONG room,
                        ULONG* got) {
    UCHAR header[HEADER_SIZE];
    ULONG length;
    PutU32(header, FRAME_MAGIC);
    header[4] = FRAME_VERSION;
    header[5] = 0;
    header[6] = (UCHAR)type;
    header[7] = (UCHAR)(type >> 8);
    PutU32(header + 8, headSize + bodySize);
    if (!SendAll(s, header, HEADER_SIZE) || !SendAll(s, head, headSize) ||
        (bodySize && !SendAll(s, body, bodySize)))
        return FALSE;
    if (!ReceiveAll(s, header, HEADER_SIZE) || GetU32(header) != FRAME_MAGIC) return FALSE;
    if ((header[6] | (header[7] << 8)) != replyType) return FALSE;
    length = GetU32(header + 8);
    if (length < 4 || length > MAX_PAYLOAD) return FALSE;
    if (!ReceiveAll(s, header, 4)) return FALSE;
    *error = GetU32(header);
    length -= 4;
    *got = 0;
    while (length) {
        UCHAR scrap[256];
        ULONG take = *got < room ? min(room - *got, length) : min((ULONG)sizeof scrap, length);
        UCHAR* to = *got < room ? reply + *got : scrap;
        if (!ReceiveAll(s, to, take)) return FALSE;
        if (to != scrap) *got += take;
        length -= take;
    }
    return TRUE;
}

static SOCKET Connect(void) {
    struct sockaddr_in addr;
    ULONG timeout = RECEIVE_TIMEOUT_MS;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    RtlZeroMemory(&addr, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((USHORT)g_port);
    addr.sin_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof timeout) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

/* The device's name as the simulator knows it ("Hwsentry", "Scsi0:", "PhysicalDrive1"), kept in
   the device's extension. */
typedef struct {
    char name[32];
} DEVICE_NAME;

static NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS DispatchCreate(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    DEVICE_NAME* name = device->DeviceExtension;
    ULONG error = ERROR_FILE_NOT_FOUND, got = 0;
    SOCKET s = Connect();
    /* No simulator: the device is not there, as on a machine without its driver. */
    if (s == INVALID_SOCKET) return Complete(irp, STATUS_OBJECT_NAME_NOT_FOUND, 0);
    if (!Exchange(s, FRAME_OPEN, (const UCHAR*)name->name, (ULONG)strlen(name->name), NULL, 0,
                  FRAME_OPEN_REPLY, &error, NULL, 0, &got)) {
        closesocket(s);
        return Complete(irp, FromWin32(ERROR_DEVICE_NOT_CONNECTED), 0);
    }
    if (error) {
        closesocket(s);
        return Complete(irp, error == ERROR_FILE_NOT_FOUND ? STATUS_OBJECT_NAME_NOT_FOUND : FromWin32(error),
                        0);
    }
    stack->FileObject->FsContext = (void*)(ULONG_PTR)s;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchClose(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    (void)device;
    if (stack->FileObject->FsContext) closesocket((SOCKET)(ULONG_PTR)stack->FileObject->FsContext);
    stack->FileObject->FsContext = NULL;
    return Complete(irp, STATUS_SUCCESS, 0);
}

/* Every control code of the system's devices is METHOD_BUFFERED: the request and the answer
   share the system buffer. */
static NTSTATUS DispatchControl(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    SOCKET s = (SOCKET)(ULONG_PTR)stack->FileObject->FsContext;
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = irp->AssociatedIrp.SystemBuffer;
    UCHAR head[8], *request = NULL;
    ULONG error = 0, got = 0;
    BOOLEAN ok;
    (void)device;
    if (!s) return Complete(irp, STATUS_INVALID_HANDLE, 0);
    if ((code & 3) != METHOD_BUFFERED) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    if (inSize) {
        request = ExAllocatePoolWithTag(PagedPool, inSize, POOL_TAG);
        if (!request) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        RtlCopyMemory(request, buffer, inSize);
    }
    PutU32(head, code);
    PutU32(head + 4, outSize);
    ok = Exchange(s, FRAME_IOCTL, head, 8, request, inSize, FRAME_IOCTL_REPLY, &error, buffer, outSize, &got);
    if (request) ExFreePoolWithTag(request, POOL_TAG);
    if (!ok) {
        /* The simulator went away: this handle is done, as a device removed under it. */
        closesocket(s);
        stack->FileObject->FsContext = NULL;
        return Complete(irp, FromWin32(ERROR_DEVICE_NOT_CONNECTED), 0);
    }
    return Complete(irp, FromWin32(error), error ? 0 : got);
}

/* `prefix` followed by the ASCII `name`, as the kernel's names are spelled. */
static void WideName(WCHAR* out, ULONG room, const WCHAR* prefix, const char* name) {
    ULONG n = 0;
    while (*prefix && n + 1 < room)
        out[n++] = *prefix++;
    while (*name && n + 1 < room)
        out[n++] = (WCHAR)*name++;
    out[n] = 0;
}

static NTSTATUS AddDevice(DRIVER_OBJECT* driver, const char* name) {
    WCHAR deviceText[64], linkText[64];
    UNICODE_STRING deviceName, linkName;
    DEVICE_OBJECT* device;
    DEVICE_NAME* extension;
    NTSTATUS status;
    WideName(deviceText, 64, L"\\Device\\HwsimDevice_", name);
    WideName(linkText, 64, L"\\DosDevices\\", name);
    RtlInitUnicodeString(&deviceName, deviceText);
    RtlInitUnicodeString(&linkName, linkText);
    status = IoCreateDevice(driver, sizeof(DEVICE_NAME), &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    extension = device->DeviceExtension;
    RtlZeroMemory(extension, sizeof *extension);
    RtlCopyMemory(extension->name, name, strlen(name));
    device->Flags |= DO_BUFFERED_IO;
    /* A name the platform gave a host disk is taken over. */
    IoDeleteSymbolicLink(&linkName);
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) IoDeleteDevice(device);
    return status;
}

/* prefix, the number n (below 100) and suffix: "Scsi0:", "PhysicalDrive12". */
static void Numbered(char* out, const char* prefix, int n, const char* suffix) {
    while (*prefix)
        *out++ = *prefix++;
    if (n >= 10) *out++ = (char)('0' + n / 10);
    *out++ = (char)('0' + n % 10);
    while (*suffix)
        *out++ = *suffix++;
    *out = 0;
}

static void Unload(DRIVER_OBJECT* driver) {
    while (driver->DeviceObject) {
        DEVICE_NAME* name = driver->DeviceObject->DeviceExtension;
        WCHAR linkText[64];
        UNICODE_STRING linkName;
        WideName(linkText, 64, L"\\DosDevices\\", name->name);
        RtlInitUnicodeString(&linkName, linkText);
        IoDeleteSymbolicLink(&linkName);
        IoDeleteDevice(driver->DeviceObject);
    }
    WSACleanup();
}

NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registry) {
    RTL_QUERY_REGISTRY_TABLE table[2];
    WSADATA wsa;
    NTSTATUS status;
    char name[32];
    int i;
    RtlZeroMemory(table, sizeof table);
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
    table[0].Name = L"Port";
    table[0].EntryContext = &g_port;
    status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, registry->Buffer, table, NULL, NULL);
    if (!NT_SUCCESS(status) || g_port == 0 || g_port > 65535) return STATUS_INVALID_PARAMETER;
    if (WSAStartup(0x0202, &wsa) != 0) return STATUS_UNSUCCESSFUL;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->DriverUnload = Unload;
    status = AddDevice(driver, "Hwsentry");
    for (i = 0; NT_SUCCESS(status) && i < SCSI_PORTS; ++i) {
        Numbered(name, "Scsi", i, ":");
        status = AddDevice(driver, name);
    }
    for (i = 0; NT_SUCCESS(status) && i < DRIVES; ++i) {
        Numbered(name, "PhysicalDrive", i, "");
        status = AddDevice(driver, name);
    }
    if (!NT_SUCCESS(status)) Unload(driver);
    return status;
}
