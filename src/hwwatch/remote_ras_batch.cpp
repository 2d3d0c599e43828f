#include "remote_ras_batch.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32

CRasBatch::CRasBatch(BYTE* pStorage) : m_pbyIn(pStorage), m_pbyOut(pStorage + RAS_BATCH * RAS_BUFFER_SIZE) {}

int CRasBatch::Receive(CSocket& sock, bool bWait) {
    // The framework's wait is the one Stop cancels (its WM_QUIT); after it, only what is waiting.
    if (bWait && !sock.WaitReceivable()) return 0;
    const SOCKET s = static_cast<SOCKET>(sock.m_hSocket);
    int n = 0;
    while (n < RAS_BATCH) {
        u_long waiting = 0;
        if (ioctlsocket(s, FIONREAD, &waiting) != 0 || waiting == 0) break;
        int fromLength = sizeof m_From[n];
        int got = recvfrom(s, reinterpret_cast<char*>(m_pbyIn + n * RAS_BUFFER_SIZE), RAS_BUFFER_SIZE, 0,
                           reinterpret_cast<SOCKADDR*>(&m_From[n]), &fromLength);
        if (got >= 0) {
            m_nInLength[n] = got;
            m_bInTruncated[n++] = false;
            continue;
        }
        switch (WSAGetLastError()) {
        case WSAEMSGSIZE: // cut at the buffer, and ignored as one receive-from ignores it
            m_nInLength[n] = RAS_BUFFER_SIZE;
            m_bInTruncated[n++] = true;
            break;
        case WSAECONNRESET: // a refused port reported for an earlier answer
        case WSAEWOULDBLOCK:
        case WSAEINTR:
            break;
        default:
            return n > 0 ? n : RAS_BATCH_FAIL;
        }
    }
    return n;
}

void CRasBatch::Queue(int nLength, const SOCKADDR_IN& to) {
    m_To[m_nQueued] = to;
    m_nOutLength[m_nQueued++] = nLength;
}

void CRasBatch::Flush(CSocket& sock) {
    // One that cannot be sent is dropped, as a failed send-to drops its reply.
    for (int i = 0; i < m_nQueued; ++i)
        sock.SendTo(m_pbyOut + i * RAS_BUFFER_SIZE, m_nOutLength[i],
                    reinterpret_cast<const SOCKADDR*>(&m_To[i]), sizeof m_To[i]);
    m_nQueued = 0;
}

#else

#include <netinet/udp.h>

namespace {

// The most one segmented send carries (an IPv4 datagram's payload, with room to spare).
constexpr std::size_t kMaxSegmentedBytes = 65000;

bool SameStation(const SOCKADDR_IN& a, const SOCKADDR_IN& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

CRasBatch::CRasBatch(BYTE* pStorage) : m_pbyIn(pStorage), m_pbyOut(pStorage + RAS_BATCH * RAS_BUFFER_SIZE) {
    std::memset(m_In, 0, sizeof m_In);
    std::memset(m_Out, 0, sizeof m_Out);
    for (int i = 0; i < RAS_BATCH; ++i) {
        m_InIov[i] = {m_pbyIn + i * RAS_BUFFER_SIZE, RAS_BUFFER_SIZE};
        m_OutIov[i] = {m_pbyOut + i * RAS_BUFFER_SIZE, 0};
    }
}

int CRasBatch::Receive(CSocket& sock, bool bWait) {
    for (int i = 0; i < RAS_BATCH; ++i) {
        msghdr& h = m_In[i].msg_hdr;
        h.msg_name = &m_From[i];
        h.msg_namelen = sizeof m_From[i];
        h.msg_iov = &m_InIov[i];
        h.msg_iovlen = 1;
        h.msg_flags = 0;
    }
    // Waiting, the receive itself sleeps until the first datagram (the one system call an echo
    // server makes for it) and then takes what else is there; Stop wakes it (CEcom::WakeReceive).
    int n = ::recvmmsg(sock.m_hSocket, m_In, RAS_BATCH, bWait ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
    if (n >= 0) return n;
    switch (errno) {
    // Nothing waiting after all, or what the receive of one datagram ignores (a refused port
    // reported for an earlier answer, a bad address, a datagram too long).
    case EAGAIN:
    case EINTR:
    case EFAULT:
    case EMSGSIZE:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
        return 0;
    default:
        return RAS_BATCH_FAIL;
    }
}

void CRasBatch::Queue(int nLength, const SOCKADDR_IN& to) {
    m_To[m_nQueued] = to;
    m_OutIov[m_nQueued].iov_len = static_cast<size_t>(nLength);
    ++m_nQueued;
}

void CRasBatch::Flush(CSocket& sock) {
    // Runs of replies: one station, and every reply but the last of the run as long as the first
    // (the kernel cuts a segmented send into pieces of the first's length).
    int runs = 0;
    for (int i = 0; i < m_nQueued;) {
        std::size_t length = m_OutIov[i].iov_len, total = length;
        int j = i + 1;
        while (m_bSegmented && j < m_nQueued && SameStation(m_To[j], m_To[i]) &&
               m_OutIov[j - 1].iov_len == length && m_OutIov[j].iov_len <= length &&
               total + m_OutIov[j].iov_len <= kMaxSegmentedBytes)
            total += m_OutIov[j++].iov_len;
        msghdr& h = m_Out[runs].msg_hdr;
        h = msghdr{};
        h.msg_name = &m_To[i];
        h.msg_namelen = sizeof m_To[i];
        h.msg_iov = &m_OutIov[i];
        h.msg_iovlen = static_cast<std::size_t>(j - i);
        if (j - i > 1) {
            h.msg_control = m_Control[runs];
            h.msg_controllen = sizeof m_Control[runs];
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            auto segment = static_cast<std::uint16_t>(length);
            std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        }
        m_nFirst[runs++] = i;
        i = j;
    }
    for (int sent = 0; sent < runs;) {
        int n = ::sendmmsg(sock.m_hSocket, m_Out + sent, static_cast<unsigned>(runs - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The first of them failed. A segmented send the kernel or the route cannot do (no
        // checksum offload on the way out, an old kernel) goes out reply by reply, and so does
        // every later one; any other failure drops that run, as a failed send-to drops a reply.
        int first = m_nFirst[sent];
        int count = static_cast<int>(m_Out[sent].msg_hdr.msg_iovlen);
        if (count > 1 && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP)) {
            m_bSegmented = false;
            Send(sock, first, count);
        }
        ++sent;
    }
    m_nQueued = 0;
}

// Replies nFirst.. one datagram each.
int CRasBatch::Send(CSocket& sock, int nFirst, int nCount) {
    int sent = 0;
    for (int i = nFirst; i < nFirst + nCount; ++i)
        sent += sock.SendTo(m_OutIov[i].iov_base, static_cast<int>(m_OutIov[i].iov_len),
                            reinterpret_cast<const SOCKADDR*>(&m_To[i]), sizeof m_To[i]) >= 0;
    return sent;
}

#endif
