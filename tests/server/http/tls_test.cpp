// HTTPS with a private CA made at test time: a good certificate, a name it does not cover,
// a client that does not trust the CA, how each connection ends, and the whole cycle through
// eft-driver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "net/pages.h"
#include "server_fixture.h"
#include "server_process.h"

namespace eft::server::testing {
namespace {

using namespace std::chrono_literals;

// A CA and a server certificate it signed for 127.0.0.1 and localhost, made with the
// openssl program.
struct TestCertificates {
    explicit TestCertificates(const std::filesystem::path& dir)
        : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
        const std::string d = dir.string();
        std::ofstream(dir / "san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string script =
            "cd " + d + " && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=EFT Test CA'" +
            " && openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=eft test server'" +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
            " -extfile san.cnf -out server.pem";
        const Ran made = runProgram("sh -c \"" + script + "\"");
        ok = made.status == 0;
        EXPECT_TRUE(ok) << made.out;
    }
    std::filesystem::path ca, cert, key;
    bool ok = false;
};

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(certs.ok);
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--db=" + (dir.path() / "eft.db").string(), "--seed-demo",
                                     "--tls-cert=" + certs.cert.string(), "--tls-key=" + certs.key.string()},
            std::vector<std::string>{}, dir.path());
        ASSERT_TRUE(server->started()) << server->log();
    }
    TempDir dir;
    TestCertificates certs{dir.path()};
    std::unique_ptr<ServerProcess> server;
};

TEST_F(TlsTest, OnlyAClientThatTrustsTheCaAndNamesTheHostGetsIn) {
    ASSERT_TRUE(server->base().starts_with("https://127.0.0.1:")) << server->base();
    const std::string port = std::to_string(server->port());
    const std::string path = "/eft/EFTMemberBatch.asp?TSQL=BatchList";
    const struct {
        const char* what;
        std::string url;
        FetchOptions options;
        const char* ends;  // how the body of an answer ends; null: no answer
    } cases[] = {
        {"trusted CA, the certificate's address", "https://127.0.0.1:" + port + path, {.caFile = certs.ca.string()},
         "</BatchList>\n"},
        {"trusted CA, the certificate's name", "https://localhost:" + port + path, {.caFile = certs.ca.string()},
         "</BatchList>\n"},
        {"the sweep, streamed whole", pages::sweepRowsAddress(server->base(), 1), {.caFile = certs.ca.string()},
         "</Sweep>\n"},
        {"a name the certificate does not cover", "https://eft.example:" + port + path,
         {.caFile = certs.ca.string(), .resolve = {"eft.example:" + port + ":127.0.0.1"}}, nullptr},
        {"the system's CAs only", "https://127.0.0.1:" + port + path, {}, nullptr},
        {"plain HTTP to the TLS port", "http://127.0.0.1:" + port + path, {.timeoutMs = 3000}, nullptr},
    };
    for (const auto& c : cases) {
        const Fetched got = fetch(c.url, c.options);
        EXPECT_EQ(got.status == 200, c.ends != nullptr) << c.what << ": " << got.status << " " << got.error;
        if (c.ends) {
            EXPECT_TRUE(got.body.ends_with(c.ends)) << c.what;
        }
    }
    // A client that failed its handshake does not stop the next one.
    EXPECT_EQ(fetch(server->origin() + "/health", {.caFile = certs.ca.string()}).body, "ok\n");
    const std::string log = server->logWith("event=dropped");
    EXPECT_NE(log.find("tls=on"), std::string::npos) << log;
    EXPECT_NE(log.find("event=dropped"), std::string::npos) << log;
}

// A TLS client on OpenSSL itself, which tells a close_notify from a connection merely cut.
class TlsClient {
public:
    TlsClient(int port, const std::filesystem::path& ca) : ctx_(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "127.0.0.1");
        ready_ = SSL_connect(ssl_) == 1;
    }
    ~TlsClient() {
        if (ssl_) SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool ready() const { return ready_; }
    bool send(std::string_view bytes) { return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0; }
    // Sends the client's own close_notify.
    void closeNotify() { SSL_shutdown(ssl_); }

    // What arrives until `text` has or the connection ends, and how it ended: the error of
    // the last SSL_read (SSL_ERROR_ZERO_RETURN for a close_notify, -1 while still open).
    struct Read {
        std::string bytes;
        int end = -1;
    };
    Read readUntil(std::string_view text, std::chrono::milliseconds limit) {
        const timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Read got;
        char buf[4096];
        while (text.empty() || got.bytes.find(text) == std::string::npos) {
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) {
                got.end = SSL_get_error(ssl_, n);
                break;
            }
            got.bytes.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    SSL_CTX* ctx_;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool ready_ = false;
};

// Every way a TLS connection ends, but a peer gone, sends close_notify first, so the client
// can tell the reply whole from a connection cut by someone in between.
TEST_F(TlsTest, EveryCloseSendsCloseNotify) {
    const std::string health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* what;
        std::string request;
        bool clientCloses;  // the client sends its close_notify once answered
        const char* status;
    } cases[] = {
        {"Connection: close", health + "Connection: close\r\n\r\n", false, "HTTP/1.1 200"},
        {"the idle time", health + "\r\n", false, "HTTP/1.1 200"},
        {"a refusal", health + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false, "HTTP/1.1 400"},
        {"the client's close_notify", health + "\r\n", true, "HTTP/1.1 200"},
    };
    // At once: the idle time takes its 5 s.
    std::vector<std::thread> runs;
    for (const auto& c : cases)
        runs.emplace_back([&c, this] {
            TlsClient client(server->port(), certs.ca);
            ASSERT_TRUE(client.ready()) << c.what;
            ASSERT_TRUE(client.send(c.request)) << c.what;
            TlsClient::Read got = client.readUntil("ok\n", 3s);
            if (c.clientCloses) client.closeNotify();
            const TlsClient::Read rest = client.readUntil("", 8s);
            got.bytes += rest.bytes;
            EXPECT_TRUE(got.bytes.starts_with(c.status)) << c.what << ":\n" << got.bytes;
            EXPECT_EQ(rest.end, SSL_ERROR_ZERO_RETURN) << c.what;
        });
    for (auto& t : runs) t.join();
}

// Only key exchanges with forward secrecy and authenticated encryption, whatever the client
// is willing to take. An RSA key, with which the plain RSA key exchanges would be possible.
TEST(TlsCipherTest, OnlyForwardSecretAeadCiphersAreOffered) {
    TempDir dir;
    const Ran made = runProgram("sh -c \"cd " + dir.path().string() +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                                " -subj /CN=localhost\"");
    ASSERT_EQ(made.status, 0) << made.out;
    ServerProcess server({"--db=" + (dir.path() / "eft.db").string(), "--tls-cert=" + (dir.path() / "cert.pem").string(),
                          "--tls-key=" + (dir.path() / "key.pem").string()},
                         {}, dir.path());
    ASSERT_TRUE(server.started()) << server.log();
    const struct {
        const char* version;
        const char* cipher;  // what the client offers, at any security level
        const char* agreed;  // "(NONE)": the handshake fails
    } cases[] = {
        {"-tls1_2", "AES128-SHA", "(NONE)"},
        {"-tls1_2", "AES256-SHA256", "(NONE)"},
        {"-tls1_2", "AES128-GCM-SHA256", "(NONE)"},
        {"-tls1_2", "ECDHE-RSA-AES128-SHA", "(NONE)"},
        {"-tls1_2", "DHE-RSA-AES128-GCM-SHA256", "(NONE)"},
        {"-tls1_1", "ALL", "(NONE)"},
        {"-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
        {"-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        {"-tls1_3", "ALL", "TLS_AES_256_GCM_SHA384"},
    };
    for (const auto& c : cases) {
        const Ran ran = runProgram("openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) + " " +
                                   c.version + " -cipher '" + c.cipher + ":@SECLEVEL=0'");
        const std::size_t at = ran.out.find("Cipher is ");
        const std::string agreed = at == std::string::npos ? "" : ran.out.substr(at + 10, ran.out.find('\n', at) - at - 10);
        EXPECT_EQ(agreed, c.agreed) << c.version << " " << c.cipher << ":\n" << ran.out;
    }
}

// The control itself over HTTPS with a login in its base address, through eft-driver and its
// option for a private CA.
TEST_F(TlsTest, TheDriverLoadsOverTlsWithALogin) {
    const Ran hashed = runProgram(std::string(EFT_SERVER_PATH) + " --hash-password op", "pa55:word\n");
    std::ofstream(dir.path() / "credentials") << hashed.out;
    std::filesystem::permissions(dir.path() / "credentials", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--db=" + (dir.path() / "eft.db").string(), "--tls-cert=" + certs.cert.string(),
                                 "--tls-key=" + certs.key.string(),
                                 "--credentials=" + (dir.path() / "credentials").string()},
        std::vector<std::string>{}, dir.path());
    ASSERT_TRUE(server->started()) << server->log();
    const std::string base = "https://op:pa55%3Aword@127.0.0.1:" + std::to_string(server->port()) + "/eft/";
    const Ran driven = runProgram(std::string(EFT_DRIVER_PATH) + " --ca-file " + certs.ca.string(),
                                  "set-variables " + base + " 7 2\nclick cmdLoadData\ndump\n");
    EXPECT_EQ(driven.status, 0) << driven.out;
    EXPECT_EQ(driven.out.find("pa55"), std::string::npos) << "the password is shown:\n" << driven.out;
    nlohmann::json dump;
    std::istringstream lines(driven.out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("event", "") == "dump") dump = j;
    }
    ASSERT_FALSE(dump.is_null()) << driven.out;
    EXPECT_GE(dump["lists"]["lstEFTCenter"]["lines"].size(), 30u) << driven.out;
    const std::string log = server->logWith(" op GET /eft/EFTMember.asp?countryID=1&Load=1 200 ");
    EXPECT_EQ(log.find("pa55"), std::string::npos);
    EXPECT_NE(log.find(" op GET /eft/EFTMember.asp?countryID=1&Load=1 200 "), std::string::npos) << log;
}

}  // namespace
}  // namespace eft::server::testing
