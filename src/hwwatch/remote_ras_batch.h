// The server's datagrams in batches: what is waiting is taken with one call and the answers go out
// with one call, in the order of their requests, so that a busy server makes two system calls for
// many requests instead of two for each. Answers of one length in a row to one station go out as
// one segmented send (UDP GSO): the kernel cuts it into the same datagrams, at a fraction of the
// cost of sending each, which is most of what a request costs.
#pragma once

#include "remote_protocol.h"

#include "framework/socket.h"

#include <cstdint>
#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#define RAS_BATCH 32
// The storage of one batch: a receive and a reply buffer of RAS_BUFFER_SIZE for each datagram.
#define RAS_BATCH_BYTES (2 * RAS_BATCH * RAS_BUFFER_SIZE)

// Receive's answers besides a count.
#define RAS_BATCH_FAIL (-1) // a receive error other than the ones a server goes on after

class CRasBatch {
public:
    // pStorage: RAS_BATCH_BYTES, kept by the caller.
    explicit CRasBatch(BYTE* pStorage);
    CRasBatch(const CRasBatch&) = delete;
    CRasBatch& operator=(const CRasBatch&) = delete;

    // Takes up to RAS_BATCH datagrams that are waiting; with bWait, first sleeps until one comes or
    // the socket's receive side is shut. The count (0 when nothing came or an error is to be
    // ignored; a shut socket gives empty datagrams) or RAS_BATCH_FAIL.
    int Receive(CSocket& sock, bool bWait);
    const BYTE* Data(int i) const { return m_pbyIn + i * RAS_BUFFER_SIZE; }
#ifdef _WIN32
    int Length(int i) const {
        return m_nInLength[i];
    }
    bool Truncated(int i) const {
        return m_bInTruncated[i];
    }
#else
    int Length(int i) const {
        return static_cast<int>(m_In[i].msg_len);
    }
    // Longer than the buffer: cut, and ignored as the platform's WSAEMSGSIZE is.
    bool Truncated(int i) const {
        return (m_In[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    }
#endif
    const SOCKADDR_IN& Sender(int i) const {
        return m_From[i];
    }

    // The buffer for the next reply (RAS_BUFFER_SIZE), then Queue it with its length.
    BYTE* NextReply() {
        return m_pbyOut + m_nQueued * RAS_BUFFER_SIZE;
    }
    void Queue(int nLength, const SOCKADDR_IN& to);
    // Sends the queued replies in order; one that cannot be sent is dropped, as a failed send-to is.
    void Flush(CSocket& sock);

    // Whether replies may be sent segmented; a kernel or route that refuses it turns it off.
    bool m_bSegmented = true;

private:
    BYTE* m_pbyIn;
    BYTE* m_pbyOut;
    SOCKADDR_IN m_From[RAS_BATCH];
    SOCKADDR_IN m_To[RAS_BATCH];
    int m_nQueued = 0;
#ifdef _WIN32
    // Windows has no batch calls: the datagrams that are waiting are taken one receive-from each.
    int m_nInLength[RAS_BATCH];
    bool m_bInTruncated[RAS_BATCH];
    int m_nOutLength[RAS_BATCH];
#else
    mmsghdr m_In[RAS_BATCH];
    iovec m_InIov[RAS_BATCH];
    int Send(CSocket& sock, int nFirst, int nCount);
    iovec m_OutIov[RAS_BATCH];
    // One message per run of replies that go out as one send.
    mmsghdr m_Out[RAS_BATCH];
    int m_nFirst[RAS_BATCH]; // its first reply
    alignas(cmsghdr) char m_Control[RAS_BATCH][CMSG_SPACE(sizeof(std::uint16_t))];
#endif
};
