// The HTTP side in this process: the web configuration file, basic authentication over TLS, and
// clients that are slow or stuck.
#include "http.h"
#include "processes.h"
#include "web_config.h"

#include "platform/testing/temp_machine.h"

#include <crypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

using namespace hwexporter;
using namespace hwexporter::testing;

// Makes a fresh hash for each call, with a random salt from the system and the low cost of 4 to
// keep the tests quick. The result points into the local data, so it is copied into the returned
// string before that goes away.
std::string bcrypt(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_gensalt_rn("$2y$", 4, nullptr, 0, salt, sizeof salt);
    crypt_data data{};
    return crypt_rn(password.c_str(), salt, &data, sizeof data);
}

// Covers one complete file, files that configure nothing, and a table of files that must be
// refused with a message naming the cause.
TEST(WebConfig, TheFileAsExporterToolkitReadsIt) {
    platform::testing::TempMachine dir;
    std::ofstream(dir.dir() / "tls.crt") << "CERT";
    std::ofstream(dir.dir() / "tls.key") << "KEY";
    const std::string hash = bcrypt("secret");
    std::string error;
    // The certificate is given relative to the folder and the key by its full path, so both ways
    // of finding a file are used. The second user has its name and hash in quotes, which must not
    // become part of either.
    auto full = parseWebConfig(
        "tls_server_config:\n  cert_file: tls.crt\n  key_file: " + (dir.dir() / "tls.key").string() +
            "\nbasic_auth_users:\n  prometheus: " + hash + "\n  'other': '" + hash + "'\n",
        dir.dir().string(), error);
    ASSERT_TRUE(full) << error;
    EXPECT_EQ(full->certificate, "CERT") << "relative to the file's folder";
    EXPECT_EQ(full->key, "KEY");
    EXPECT_EQ(full->users.size(), 2u);
    EXPECT_TRUE(passwordMatches("secret", full->users["prometheus"]));
    EXPECT_FALSE(passwordMatches("Secret", full->users["prometheus"]));
    EXPECT_FALSE(passwordMatches("", full->users["prometheus"]));

    // A file without content, with keys but no values, or with a comment alone is valid and means
    // neither TLS nor users. It must not be mistaken for one that failed to parse.
    for (const char* empty : {"", "tls_server_config:\nbasic_auth_users: {}\n", "# nothing\n"}) {
        auto plain = parseWebConfig(empty, dir.dir().string(), error);
        ASSERT_TRUE(plain) << empty << ": " << error;
        EXPECT_TRUE(plain->certificate.empty() && plain->users.empty());
    }

    // The second text is a fragment the error message has to contain, so a file refused for the
    // wrong reason fails the test too.
    struct Bad {
        std::string text, says;
    } bad[] = {
        {"tls_server_config:\n  cert_file: tls.crt\n", "no key_file"},
        {"tls_server_config:\n  cert_file: tls.crt\n  key_file: missing.key\n", "missing.key"},
        {"tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n  client_ca_file: ca.crt\n",
         "'client_ca_file' is not supported"},
        {"tls_server_config:\n  certfile: tls.crt\n", "unknown key 'certfile'"},
        {"basic_auth_users:\n  a: plain-password\n", "not a bcrypt hash"},
        {"basic_auth_users:\n  a: " + hash + "\n  a: " + hash + "\n", "'a' is given twice"},
        {"basic_auth_users: [a, b]\n", "not a mapping"},
        {"web: 1\n", "unknown key 'web'"},
        {"http_server_config:\n  http2: false\n", "not supported"},
        {"tls_server_config: {cert_file: [x]}\n", "'cert_file' is not a text"},
        {"basic_auth_users:\n  a: \"unterminated\n", "line"},
    };
    for (const Bad& b : bad) {
        // Cleared for each case, so that a message left by the one before cannot satisfy the
        // search below.
        error.clear();
        EXPECT_FALSE(parseWebConfig(b.text, dir.dir().string(), error)) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << " said: " << error;
    }
}

// A connection from `from` (a loopback address) to the server's port, or -1.
int connectFrom(const char* from, int port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_aton(from, &a.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_aton("127.0.0.1", &a.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Gives the same answer for whatever is requested, so a failed check points to the server and not
// to a handler.
Response hello(const Request&) {
    return {200, "text/plain; charset=utf-8", "hello\n"};
}

// 64 clients on another address trickle their headers a byte at a time; a scrape still answers at
// once, the header deadline ends the trickling ones, and a client that sends nothing is closed after
// the idle time.
TEST(HttpServer, SlowClientsCannotBlockAScrape) {
    HttpServer server(hello);
    HttpOptions o;
    // Port 0 asks for a free port, which server.port() gives afterwards, so tests running side by
    // side do not collide.
    o.listen = "127.0.0.1:0";
    o.idleSeconds = 2;
    o.headerSeconds = 2;
    std::string error;
    ASSERT_TRUE(server.start(o, error)) << error;

    std::vector<int> slow;
    for (int i = 0; i < 64; ++i)
        if (int s = connectFrom("127.0.0.2", server.port()); s >= 0) slow.push_back(s);
    // A connect succeeds as soon as the kernel has queued it, so 64 sockets here do not mean that
    // the server has accepted 64 clients.
    ASSERT_EQ(slow.size(), 64u) << "the kernel accepts them; the server decides";
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // The 48 characters take 9.6 seconds at one per 200 ms, well past the header deadline of 2
        // seconds. They contain no blank line even when repeated, so the request does not become
        // complete.
        const std::string header = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t k = 0; !stop && k < 200; ++k) {
            for (int s : slow)
                ::send(s, &header[k % header.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Gives the slow clients time to be taken by the server and to send their first bytes before
    // the scrapes begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto trickling = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        HttpReply r = httpGet(server.port(), "/metrics");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "hello\n");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // However they trickle, the header deadline closes the ones the server took.
    int ended = 0;
    // A close or a reset gives 0 or less from recv, while received data would not count as ended.
    // The wait of 4 seconds leaves room beyond the 2 second deadline.
    for (int s : slow) {
        pollfd p{s, POLLIN, 0};
        char c;
        if (::poll(&p, 1, 4000) == 1 && ::recv(s, &c, 1, MSG_DONTWAIT) <= 0) ++ended;
    }
    EXPECT_EQ(ended, 64);
    // The limit covers the three scrapes and all 64 clients together, so deadlines that ran one
    // after the other instead of side by side would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - trickling, std::chrono::seconds(5));
    stop = true;
    // The thread must have ended before the sockets are closed, or it could send to a descriptor
    // number that has been given out again.
    trickle.join();
    for (int s : slow)
        ::close(s);

    int idle = connectFrom("127.0.0.3", server.port());
    ASSERT_GE(idle, 0);
    pollfd p{idle, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "an idle client is closed";
    char c;
    // Exactly 0 means an orderly close without a byte sent; a reset would give -1.
    EXPECT_EQ(::recv(idle, &c, 1, 0), 0);
    ::close(idle);
}

// A self-signed certificate for 127.0.0.1 in `dir` (tls.crt, tls.key); false without openssl.
bool makeCertificate(const std::filesystem::path& dir) {
    if (run("command -v openssl").empty()) return false;
    int code = 0;
    // The key is left unencrypted so that it can be loaded without a passphrase. The address also
    // stands as a subject alternative name, because curl checks an IP address in the URL against
    // that.
    std::string out =
        run("cd '" + dir.string() +
                "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key -out tls.crt -days 2 "
                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1",
            &code);
    EXPECT_EQ(code, 0) << out;
    return code == 0;
}

// The configuration goes the whole way from a file on disk into a running server, and curl, as a
// client of its own, verifies the certificate and tries the logins.
TEST(HttpServer, BasicAuthenticationOverTls) {
    platform::testing::TempMachine dir;
    if (!makeCertificate(dir.dir())) GTEST_SKIP() << "openssl is not installed";
    if (run("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    std::ofstream(dir.dir() / "web.yml") << "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n"
                                         << "basic_auth_users:\n  prometheus: " << bcrypt("secret") << "\n";
    std::string error;
    auto web = readWebConfig((dir.dir() / "web.yml").string(), error);
    ASSERT_TRUE(web) << error;
    HttpServer server(hello);
    HttpOptions o;
    o.listen = "127.0.0.1:0";
    o.web = *web;
    ASSERT_TRUE(server.start(o, error)) << error;
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/metrics";
    // The body is thrown away and the status code printed, so the result is text such as "200". A
    // failed TLS connection prints "000" and therefore matches none of the expected codes.
    auto curl = [&](const std::string& more) {
        return run("curl -s --max-time 10 --cacert '" + (dir.dir() / "tls.crt").string() +
                   "' -o /dev/null -w '%{http_code}' " + more + " '" + url + "'");
    };
    EXPECT_EQ(curl(""), "401");
    EXPECT_EQ(curl("-u prometheus:wrong"), "401");
    // An unknown user with a valid password gets the same 401 as a wrong password, so the reply
    // does not tell which names exist.
    EXPECT_EQ(curl("-u nobody:secret"), "401");
    EXPECT_EQ(curl("-u prometheus:secret"), "200");
    EXPECT_EQ(httpGet(server.port(), "/metrics").status, 0) << "no plain HTTP on a TLS port";
}

} // namespace
