// The server's side of the readings page (platform/readings_page.h): one page per daemon, shared
// read-only with every client that opens the monitoring driver over the Unix socket. The page is
// filled only when a client asks for it (a Refresh frame), never on a timer, and it goes stale
// the moment anything else is served that could change an answer.
#pragma once

#include "model.h"

#include "platform/readings_page.h"
#include "platform/unique_fd.h"

#include <cstdint>

namespace board {

class ReadingsPage {
public:
    // Makes the page; without memfd and its seals (an old kernel) there is none, and every
    // request is served as a request.
    ReadingsPage();
    ~ReadingsPage();
    ReadingsPage(const ReadingsPage&) = delete;
    ReadingsPage& operator=(const ReadingsPage&) = delete;

    bool available() const { return page_ != nullptr; }
    // A read-only descriptor of the page for one client; empty when there is no page.
    platform::UniqueFd share() const;
    // Answers every reading on the page as its request would now, reading the hardware once for
    // all of them. Left stale (ERROR_NOT_READY) while the request path would do more than answer:
    // a fault waits for the driver, or the driver is not there.
    std::uint32_t refresh(Model& sim);
    // Something was served that may change an answer: requests answer until the next refresh.
    void invalidate();

    const platform::readings_page::Page& page() const { return *page_; }

private:
    platform::UniqueFd fd_;
    platform::readings_page::Page* page_ = nullptr;
};

} // namespace board
